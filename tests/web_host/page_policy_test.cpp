/*
 * Checks how a page's content security policy is put together and how nonces get into its HTML.
 * build_page_policy takes a configured policy and adds the nonces and hashes of one page;
 * fresh_nonce makes the value that fill_nonce writes over the placeholders, so markup and policy
 * can name the same one. Policies are mostly compared as whole strings, so the order of directives
 * and sources counts as well as their presence.
 */
#include "web_host/page_policy.h"

#include <gtest/gtest.h>

#include "web_host/page_service.h"

namespace tindlewick::web_host {
namespace {

TEST(PagePolicy, CompletesScriptAndStyleSources) {
  // The inputs are filled by position: script nonces, script hashes, style nonces, and a fourth
  // list that stays empty in these cases.
  struct Case {
    const char* configured;
    PagePolicyInputs inputs;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // no script-src: created with 'self', the nonce, then the hashes in order
      {"default-src 'self'; style-src 'self' 'unsafe-inline'",
       {{"n1"}, {"'sha256-A'", "'sha256-B'"}, {}, {}},
       "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'nonce-n1' 'sha256-A' "
       "'sha256-B'"},
      // a style nonce joins the existing style-src
      {"default-src 'self'; style-src 'self' 'unsafe-inline'",
       {{}, {"'sha256-A'"}, {"s1"}, {}},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-s1'; script-src 'self' 'sha256-A'"},
      // nothing to add: unchanged
      {"default-src 'self';  img-src 'self' asset:", {}, "default-src 'self'; img-src 'self' asset:"},
      // an existing directive without 'self' gets it first
      {"script-src https://x", {{}, {"'sha256-A'"}, {}, {}}, "script-src 'self' https://x 'sha256-A'"},
  };
  // The third case is configured with two spaces after the semicolon and expects one: directives
  // are split and joined again, so spacing is normalized even when no source is added.
  for (const auto& c : cases)
    EXPECT_EQ(build_page_policy(c.configured, c.inputs), c.expected) << c.configured;
}

TEST(PagePolicy, NoncesAreFreshAndFillEveryPlaceholder) {
  int replaced = 0;
  const std::string a = fresh_nonce();
  const std::string b = fresh_nonce();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 24u);
  // The placeholder stands once in an attribute and once in plain text; replacement ignores the
  // context, hence a count of 2.
  const auto html = fill_nonce("<style nonce=\"__TW_STYLE_NONCE__\"></style><p>__TW_STYLE_NONCE__</p>",
                               kStyleNoncePlaceholder, a, &replaced);
  EXPECT_EQ(replaced, 2);
  EXPECT_EQ(html, "<style nonce=\"" + a + "\"></style><p>" + a + "</p>");
  // Without a placeholder the text comes back as it was, and the count is overwritten with 0
  // instead of keeping the earlier 2.
  EXPECT_EQ(fill_nonce("x", kScriptNoncePlaceholder, a, &replaced), "x");
  EXPECT_EQ(replaced, 0);
}

TEST(PagePolicy, ScriptHashIsTheBase64Sha256) {
  // printf 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(script_hash_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
}

TEST(PagePolicy, ConfiguredPolicyAllowsOnlyOurOriginAndTheSite) {
  EXPECT_EQ(configured_policy("https://tindlewick.app"),
            "default-src 'self'; frame-src 'none'; frame-ancestors 'none'; connect-src 'self' "
            "https://tindlewick.app; img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'");
  // The semicolon directly after 'self' shows that no further source follows in connect-src.
  EXPECT_NE(configured_policy("").find("connect-src 'self'; "), std::string::npos);
}

}  // namespace
}  // namespace tindlewick::web_host
