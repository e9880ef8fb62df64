// Serving our pages from the embedded front end: the generated table holds
// the built pages and every script's policy hash, lookups fall back as
// routes need, each HTML load gets fresh nonces and the policy, and the
// site origin follows the backend override only when the override is sound.

#include "web_host/page_service.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "shell/site_origin.h"
#include "web_host/embedded_assets.h"
#include "web_host/page_policy.h"

namespace tindlewick::shell {
namespace {

// Brotli's size argument works both ways: it goes in as the room in the buffer and comes back as
// the bytes written. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
std::string compress(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  // Cuts off the unused room, so the asset's span covers the compressed stream and no padding
  // after it.
  out.resize(size);
  return out;
}

// A small table of our own, as the generator would write it.
class FakeTable {
 public:
  // Leaving out size records the true length of the text; passing one makes an entry whose
  // recorded size is wrong.
  void add(std::string path, std::string mime, const std::string& text,
           std::optional<std::size_t> size = {}) {
    // Each string sits in its own heap object because the entry keeps a span into the stored
    // bytes. Held directly in the vector, a short string would carry its characters along when the
    // vector grows, and earlier spans would dangle.
    stored_.push_back(std::make_unique<std::string>(compress(text)));
    paths_.push_back(std::make_unique<std::string>(std::move(path)));
    mimes_.push_back(std::make_unique<std::string>(std::move(mime)));
    const auto& bytes = *stored_.back();
    assets_.push_back(
        web_host::EmbeddedAsset{*paths_.back(),
                                *mimes_.back(),
                                {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                                size.value_or(text.size())});
  }
  // The span points into assets_, and another add may reallocate that vector, so take it again
  // after adding.
  std::span<const web_host::EmbeddedAsset> table() const { return assets_; }

 private:
  std::vector<std::unique_ptr<std::string>> stored_, paths_, mimes_;
  std::vector<web_host::EmbeddedAsset> assets_;
};

TEST(EmbeddedFrontEnd, HoldsTheBuiltPagesAndEveryScriptsHash) {
  const auto assets = web_host::embedded_assets();
  ASSERT_NE(web_host::find_asset(assets, "/index.html"), nullptr);
  ASSERT_NE(web_host::find_asset(assets, "/pill.html"), nullptr);
  std::set<std::string> hashes(web_host::embedded_script_hashes().begin(),
                               web_host::embedded_script_hashes().end());
  std::size_t scripts = 0;
  std::size_t css = 0;
  for (const auto& asset : assets) {
    const auto decoded = web_host::decode_asset(asset);
    ASSERT_TRUE(decoded) << asset.path;
    EXPECT_EQ(decoded->size(), asset.decoded_size) << asset.path;
    if (asset.mime == "text/javascript") {
      ++scripts;
      EXPECT_TRUE(hashes.contains(web_host::script_hash_source(*decoded)))
          << asset.path << " has no policy hash";
    }
    if (asset.mime == "text/css") ++css;
  }
  // The main bundle, the pill bundle and the shared chunk at least; one
  // style sheet.
  EXPECT_GE(scripts, 3u);
  // Each script's hash was found in the set above, so equal counts also show that no hash is left
  // over without a script, as long as the scripts differ from one another.
  EXPECT_EQ(scripts, hashes.size());
  EXPECT_EQ(css, 1u);

  // Every file a page names is in the table; no page carries a script of its
  // own, and only the pill has a style nonce.
  const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
  for (const char* path : {"/index.html", "/pill.html"}) {
    // The lookups asserted at the top make the pointer non-null here. The decoded text needs a
    // name because the regex iterators below refer into it.
    const auto html = web_host::decode_asset(*web_host::find_asset(assets, path)).value();
    int references = 0;
    // Group 1 is the bare path: src="/a.js" gives /a.js. References that do not start with a slash
    // are not matched and so not looked up.
    for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it, ++references)
      EXPECT_NE(web_host::find_asset(assets, (*it)[1].str()), nullptr) << path << " names " << (*it)[1];
    // Its entry script and the style sheet; the chunks it imports load as
    // the page asks for them.
    EXPECT_GE(references, 2) << path;
    // The lookahead searches up to the tag's closing bracket for src=, so <script> matches as an
    // inline script and <script src="/a.js"> does not.
    EXPECT_FALSE(std::regex_search(html, std::regex("<script(?![^>]*\\bsrc=)"))) << path;
    int nonces = 0;
    // The filled page is dropped; only the number of placeholders matters here.
    web_host::fill_nonce(html, web_host::kStyleNoncePlaceholder, "n", &nonces);
    EXPECT_EQ(nonces, std::string(path) == "/pill.html" ? 1 : 0) << path;
  }
}

TEST(EmbeddedFrontEnd, PathsFallBackAsRoutesNeed) {
  FakeTable fake;
  fake.add("/index.html", "text/html", "main");
  fake.add("/pill.html", "text/html", "pill");
  fake.add("/docs/index.html", "text/html", "docs");
  fake.add("/assets/app.js", "text/javascript", "1");
  struct Case {
    const char* requested;
    const char* served;
  };
  // A path may match as it stands, with .html added, or as a folder holding index.html, with or
  // without the trailing slash. Whatever matches none of these gets the main page, and that
  // includes a missing script: /assets/gone.js yields HTML, not a failed lookup.
  for (const auto& c : std::vector<Case>{{"/index.html", "/index.html"},
                                         {"/pill", "/pill.html"},
                                         {"/pill.html", "/pill.html"},
                                         {"/docs", "/docs/index.html"},
                                         {"/docs/", "/docs/index.html"},
                                         {"/", "/index.html"},
                                         {"/settings/models", "/index.html"},
                                         {"/assets/app.js", "/assets/app.js"},
                                         {"/assets/gone.js", "/index.html"}}) {
    const auto* asset = web_host::resolve_asset(fake.table(), c.requested);
    ASSERT_NE(asset, nullptr) << c.requested;
    EXPECT_EQ(asset->path, c.served) << c.requested;
  }
  FakeTable empty;
  empty.add("/pill.html", "text/html", "pill");
  // The last fallback needs /index.html in the table. Without it the result is null, which a
  // caller has to check before using it.
  EXPECT_EQ(web_host::resolve_asset(empty.table(), "/x"), nullptr);
}

TEST(EmbeddedFrontEnd, BytesThatDoNotDecodeToTheRecordedSizeAreNotServed) {
  FakeTable fake;
  // Both texts are 11 bytes long, so the recorded 3 is too small and the 400 below too large;
  // decoding must refuse either way.
  fake.add("/index.html", "text/html", "<p>main</p>", 3);
  fake.add("/long.html", "text/html", "<p>long</p>", 400);
  const std::string junk = "not brotli at all";
  // The recorded 17 is the junk's own length, so comparing sizes with the stored bytes would not
  // catch it; the decoder itself has to fail.
  const web_host::EmbeddedAsset damaged{
      "/x.js", "text/javascript", {reinterpret_cast<const unsigned char*>(junk.data()), junk.size()}, 17};
  EXPECT_FALSE(web_host::decode_asset(fake.table()[0]));
  EXPECT_FALSE(web_host::decode_asset(fake.table()[1]));
  EXPECT_FALSE(web_host::decode_asset(damaged));
  // The path resolves to /index.html, whose recorded size is wrong, so the whole page is refused
  // and no partial body is served.
  EXPECT_FALSE(web_host::serve_page(fake.table(), {}, "/", "https://tindlewick.app"));
}

TEST(PageService, EachHtmlLoadGetsFreshNoncesAndThePolicy) {
  FakeTable fake;
  fake.add("/index.html", "text/html", "<script src=\"/a.js\"></script>");
  fake.add("/pill.html", "text/html", "<style nonce=\"__TW_STYLE_NONCE__\">b{}</style>");
  // The length is given in full, and the first byte is not valid UTF-8, so this entry shows that
  // binary content passes through unaltered.
  fake.add("/logo.png", "image/png", std::string("\x89PNG\r\n", 6));
  const std::vector<std::string_view> hashes = {"'sha256-A'", "'sha256-B'"};

  const auto main = web_host::serve_page(fake.table(), hashes, "/", "https://site.example").value();
  EXPECT_EQ(main.path, "/index.html");
  EXPECT_EQ(main.body, "<script src=\"/a.js\"></script>");
  // This page has no style placeholder, so its policy gains the script hashes but no style nonce.
  EXPECT_EQ(main.policy, web_host::configured_policy("https://site.example") +
                             "; script-src 'self' 'sha256-A' 'sha256-B'");
  EXPECT_EQ(main.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/html; charset=utf-8"},
                                                              {"X-Content-Type-Options", "nosniff"},
                                                              {"Content-Security-Policy", main.policy}}));

  std::set<std::string> nonces;
  // Two loads of the same page are enough: a nonce kept from the first would leave one entry in
  // the set.
  for (int load = 0; load < 2; ++load) {
    const auto pill =
        web_host::serve_page(fake.table(), hashes, "/pill.html", "https://site.example").value();
    std::smatch match;
    // The whole body must match, so the placeholder is gone and nothing else changed. The captured
    // nonce is then looked for in the policy, since a browser applies the style only when both
    // carry the same value.
    ASSERT_TRUE(std::regex_match(pill.body, match, std::regex("<style nonce=\"([^\"]+)\">b\\{\\}</style>")));
    const std::string nonce = match[1];
    // style-src is appended with its own 'self', after script-src, because the configured policy
    // brings no such directive to join.
    EXPECT_EQ(pill.policy, web_host::configured_policy("https://site.example") +
                               "; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'nonce-" + nonce +
                               "'");
    nonces.insert(nonce);
  }
  EXPECT_EQ(nonces.size(), 2u) << "the same nonce on two loads";

  const auto logo = web_host::serve_page(fake.table(), hashes, "/logo.png", "https://site.example").value();
  EXPECT_EQ(logo.body, std::string("\x89PNG\r\n", 6));
  // Only HTML gets a policy here: for an image the field is empty and the header is left out, not
  // sent without a value.
  EXPECT_EQ(logo.policy, "");
  EXPECT_EQ(logo.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Content-Type", "image/png"}, {"X-Content-Type-Options", "nosniff"}}));
}

TEST(SiteOrigin, FollowsASoundBackendOverrideOnly) {
  const std::string_view builtin = "https://tindlewick.app";
  struct Case {
    std::optional<std::string_view> override_url;
    const char* origin;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "https://tindlewick.app"},
           {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
           {"http://127.0.0.1:8787/api/", "http://127.0.0.1:8787"},
           {"https://staging.example/api", "https://staging.example"},
           {"http://localhost:9/", "http://localhost:9"},
           // plain http elsewhere, not a URL, not UTF-8: the override is ignored
           {"http://example.com", "https://tindlewick.app"},
           {"nonsense", "https://tindlewick.app"},
           {"http://127.0.0.1:1\xff", "https://tindlewick.app"},
       })
    EXPECT_EQ(site_origin_for(c.override_url, builtin), c.origin) << c.override_url.value_or("(none)");
}

}  // namespace
}  // namespace tindlewick::shell
