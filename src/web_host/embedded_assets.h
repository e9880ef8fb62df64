#pragma once
// The front end as built into the program: every file of the front end's
// build (`vite build`), each stored Brotli-compressed and looked up by its
// path from the root ("/index.html", "/assets/main-<hash>.js"), with the
// policy sources of every script. The table is generated when the program is
// built (tools/embed_assets, cmake/frontend.cmake); lookup and decoding are
// here. Constant; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tindlewick::web_host {

struct EmbeddedAsset {
  std::string_view path;
  // By the file's extension ("text/html", "text/javascript", "image/png").
  std::string_view mime;
  std::span<const unsigned char> brotli;
  std::size_t decoded_size = 0;
};

// The generated table, in path order; it always holds "/index.html".
std::span<const EmbeddedAsset> embedded_assets();

// "'sha256-<base64 of the SHA-256 of the decoded script>'" of every script
// in the table, in path order.
std::span<const std::string_view> embedded_script_hashes();

// The asset at exactly `path` in `table`, or nullptr.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The asset for a requested path: `path`, then `path` + ".html", then
// `path` + "/index.html", and finally "/index.html" (logged at debug: "Asset
// `{path}` not found; fallback to index.html"); nullptr only when the table
// has no "/index.html" either.
const EmbeddedAsset* resolve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The decoded bytes; none when they are not valid Brotli or do not decode to
// the recorded size.
std::optional<std::string> decode_asset(const EmbeddedAsset& asset);

}  // namespace tindlewick::web_host
