/*
 * Finds a front-end file for a requested path and unpacks it. Lookup returns a pointer into the
 * caller's table, and decoding is a separate step that allocates a new string on each call, so
 * nothing is cached here.
 */
#include "web_host/embedded_assets.h"

#include <brotli/decode.h>

#include "core/logging.h"

namespace tindlewick::web_host {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& asset : table)
    if (asset.path == path) return &asset;
  return nullptr;
}

const EmbeddedAsset* resolve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  if (const auto* asset = find_asset(table, path)) return asset;
  const std::string text(path);
  if (const auto* asset = find_asset(table, text + ".html")) return asset;
  // Dropping the slash keeps "/docs/" from becoming "/docs//index.html". For "/" the folder is
  // empty, which finds "/index.html" here without the fallback's log line.
  const std::string folder = text.ends_with("/") ? text.substr(0, text.size() - 1) : text;
  if (const auto* asset = find_asset(table, folder + "/index.html")) return asset;
  static auto& log = logging::logger("tindlewick_lib::shell");
  log.debug("Asset `{}` not found; fallback to index.html", path);
  return find_asset(table, "/index.html");
}

std::optional<std::string> decode_asset(const EmbeddedAsset& asset) {
  std::string out(asset.decoded_size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // The buffer has exactly the recorded size, so longer output fails in the decoder; the size
  // comparison catches shorter output.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.decoded_size) return std::nullopt;
  return out;
}

}  // namespace tindlewick::web_host
