/*
 * Works out the backend's base address from the environment or the build setting. Both sources go
 * through the same normalising, and nothing is cached, so a later call sees a changed environment.
 */
#include "cloud/backend_url.h"

#include <cstdlib>

#include "core/utf8.h"
#include "http/url_policy.h"

namespace tindlewick::cloud {

std::string_view builtin_backend_url() { return TINDLEWICK_BACKEND_ORIGIN; }

std::string normalize_backend_url(std::string_view raw) {
  while (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  if (raw.ends_with("/api")) raw.remove_suffix(4);
  return std::string(raw);
}

std::string backend_url() {
  const char* value = std::getenv(kBackendUrlVariable);
  if (value != nullptr && is_valid_utf8(value)) return normalize_backend_url(value);
  return normalize_backend_url(builtin_backend_url());
}

BackendAddress read_backend_address() {
  const char* value = std::getenv(kBackendUrlVariable);
  // The override keeps the variable's text unnormalised, so a trailing slash survives there but
  // not in `base`.
  return BackendAddress{backend_url(), value ? std::optional<std::string>(value) : std::nullopt};
}

std::optional<std::string> insecure_backend_reason(std::string_view base) {
  // check_url tests true when it objects; its own answer is dropped for the fixed text.
  if (!http::check_url(std::string(base))) return std::nullopt;
  return std::string("the backend address must use https (plain http only to a loopback host)");
}

}  // namespace tindlewick::cloud
