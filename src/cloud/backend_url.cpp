#include "cloud/backend_url.h"

#include <cstdlib>

#include "core/ascii.h"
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

std::optional<std::string> insecure_backend_reason(std::string_view base) {
  constexpr std::string_view kReason =
      "the backend address must use https (plain http only to a loopback host)";
  const auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(kReason);
  const std::string scheme = ascii_lowered(base.substr(0, scheme_end));
  std::string_view authority = base.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::string(kReason);
  const std::string host =
      ascii_lowered(authority.front() == '[' ? authority.substr(0, authority.find(']') + 1)
                                             : authority.substr(0, authority.find(':')));
  if (http::is_allowed_target(scheme, host)) return std::nullopt;
  return std::string(kReason);
}

}  // namespace tindlewick::cloud
