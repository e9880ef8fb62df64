/*
 * Reduces a backend override to its origin, and falls back to the built-in one when the override
 * is absent, not valid UTF-8, refused as insecure or without an origin.
 */
#include "shell/site_origin.h"

#include "cloud/backend_url.h"
#include "core/utf8.h"
#include "http/url_policy.h"

namespace tindlewick::shell {

std::string site_origin_for(std::optional<std::string_view> backend_override, std::string_view builtin) {
  if (backend_override && is_valid_utf8(*backend_override)) {
    const std::string base = cloud::normalize_backend_url(*backend_override);
    if (!cloud::insecure_backend_reason(base))
      if (auto origin = http::url_origin(base)) return *origin;
  }
  return std::string(builtin);
}

std::string_view builtin_site_origin() { return TINDLEWICK_SITE_ORIGIN; }

}  // namespace tindlewick::shell
