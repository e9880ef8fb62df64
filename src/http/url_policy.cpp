#include "http/url_policy.h"

#include <algorithm>

namespace tindlewick::http {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool is_allowed_target(std::string_view scheme, std::string_view host) {
  return scheme == "https" || (scheme == "http" && is_loopback_host(host));
}

}  // namespace tindlewick::http
