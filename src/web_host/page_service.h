#pragma once
// Serving our pages: what our URI scheme answers for a path, and
// what the tests' page server (tests/support/page_server) answers, so the
// browser tests load the embedded bytes under the real policy. Any thread.
//
// For an HTML page every nonce placeholder (page_policy.h) is replaced by a
// fresh nonce at each load, and the policy goes with it:
//
//   default-src 'self'; frame-src 'none'; frame-ancestors 'none';
//   connect-src 'self' <site origin>; img-src 'self'; object-src 'none';
//   base-uri 'none'; form-action 'none';
//   script-src 'self' <the hash of every embedded script>
//   [; style-src 'self' 'nonce-<fresh>'   (a page with a style nonce: the pill)]
//
// so no inline script runs in either page, no page can be framed or frame
// another, and the only address a page may fetch beyond its own is the
// maker's site (the changelog).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web_host/embedded_assets.h"

namespace tindlewick::web_host {

// The policy before a page's nonces and the script hashes are added.
std::string configured_policy(std::string_view site_origin);

struct ServedPage {
  // The asset served (after the fallbacks): "/index.html" for a route.
  std::string path;
  std::string mime;
  std::string body;
  // "Content-Type" (with "; charset=utf-8" for text), "X-Content-Type-Options",
  // and for HTML "Content-Security-Policy", in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  // The page's policy; empty for anything but HTML.
  std::string policy;
};

// The answer for `path` from `table`; none when the table has no page for it
// (no "/index.html") or the stored bytes do not decode.
std::optional<ServedPage> serve_page(std::span<const EmbeddedAsset> table,
                                     std::span<const std::string_view> script_hashes, std::string_view path,
                                     std::string_view site_origin);

// The same from the program's own embedded front end.
std::optional<ServedPage> serve_embedded_page(std::string_view path, std::string_view site_origin);

}  // namespace tindlewick::web_host
