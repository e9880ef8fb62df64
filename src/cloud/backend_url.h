#pragma once
// The one base address of the maker's backend, used by the backend client,
// the account link, telemetry and crash reports. Read from the environment
// variable TINDLEWICK_BACKEND_URL (when set and valid UTF-8) or else the
// built-in address (the build setting TINDLEWICK_BACKEND_ORIGIN), then
// normalised: every trailing "/" removed, then one trailing "/api" removed.
// The program reads it once at start (read_backend_address) and hands the
// base to each of those areas in its services; they append "/api/process",
// "/auth/desktop" and so on.
//
// The address carries the account's credentials, so before sending anything
// callers check it with `insecure_backend_reason`: https, or plain http to a
// loopback host (which tests and the reference backend use).
//
// Every function here may be called from any thread, including a failing
// one: they read only the environment and touch no lock.

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::cloud {

inline constexpr const char* kBackendUrlVariable = "TINDLEWICK_BACKEND_URL";

// The built-in base address, as configured at build time.
std::string_view builtin_backend_url();

// Steps 2 and 3 of the base address: "https://x/api/" -> "https://x",
// "https://x/api/api" -> "https://x/api", "" -> "".
std::string normalize_backend_url(std::string_view raw);

// The base address, as described above, from the environment as it is now.
std::string backend_url();

// The backend address as the program reads it once at start.
struct BackendAddress {
  // backend_url() at the reading.
  std::string base;
  // The variable's text when it was set: the site origin follows an
  // override only, never the built-in address.
  std::optional<std::string> override;
};

BackendAddress read_backend_address();

// Why nothing may be sent to `base`, or none when it may: the HTTP client's
// own check (http::check_url: https, or http with a loopback host, judged on
// the host libcurl reads). For what the client does not send itself (the
// sign-in page opened in the browser).
// The texts: "the backend address must use https (plain http only to a
// loopback host)".
std::optional<std::string> insecure_backend_reason(std::string_view base);

}  // namespace tindlewick::cloud
