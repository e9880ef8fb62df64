/*
 * Turns a request path into a complete answer: the asset is looked up and decoded and its headers
 * are set, and an HTML page also gets fresh nonces and the policy that lists them. Body and policy
 * of one ServedPage belong together, because the nonces change with each call.
 */
#include "web_host/page_service.h"

#include <fmt/format.h>

#include "web_host/page_policy.h"

namespace tindlewick::web_host {

std::string configured_policy(std::string_view site_origin) {
  const std::string connect = site_origin.empty() ? "'self'" : fmt::format("'self' {}", site_origin);
  return fmt::format(
      "default-src 'self'; frame-src 'none'; frame-ancestors 'none'; connect-src {}; img-src 'self'; "
      "object-src 'none'; base-uri 'none'; form-action 'none'",
      connect);
}

std::optional<ServedPage> serve_page(std::span<const EmbeddedAsset> table,
                                     std::span<const std::string_view> script_hashes, std::string_view path,
                                     std::string_view site_origin) {
  const EmbeddedAsset* asset = resolve_asset(table, path);
  if (asset == nullptr) return std::nullopt;
  auto body = decode_asset(*asset);
  // Bytes that fail to decode give the same empty answer as a missing asset, so the caller cannot
  // tell the two apart.
  if (!body) return std::nullopt;
  ServedPage page{std::string(asset->path), std::string(asset->mime), std::move(*body), {}, {}};
  const bool text = page.mime.starts_with("text/") || page.mime == "application/json";
  // "text/html" becomes "text/html; charset=utf-8", while "image/png" goes out unchanged.
  page.headers.emplace_back("Content-Type", text ? page.mime + "; charset=utf-8" : page.mime);
  page.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (page.mime != "text/html") return page;

  PagePolicyInputs inputs;
  int replaced = 0;
  const std::string script_nonce = fresh_nonce();
  page.body = fill_nonce(page.body, kScriptNoncePlaceholder, script_nonce, &replaced);
  // A page without the placeholder leaves the count at 0, and its policy then names no script
  // nonce.
  if (replaced > 0) inputs.script_nonces.push_back(script_nonce);
  const std::string style_nonce = fresh_nonce();
  page.body = fill_nonce(page.body, kStyleNoncePlaceholder, style_nonce, &replaced);
  if (replaced > 0) inputs.style_nonces.push_back(style_nonce);
  // The hashes are passed on whole, whichever page is served.
  inputs.script_hashes.assign(script_hashes.begin(), script_hashes.end());
  page.policy = build_page_policy(configured_policy(site_origin), inputs);
  page.headers.emplace_back("Content-Security-Policy", page.policy);
  return page;
}

std::optional<ServedPage> serve_embedded_page(std::string_view path, std::string_view site_origin) {
  return serve_page(embedded_assets(), embedded_script_hashes(), path, site_origin);
}

}  // namespace tindlewick::web_host
