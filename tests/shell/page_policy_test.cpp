/*
 * Checks how a content security policy is completed, how paths resolve to embedded pages, and
 * which plugin commands a window may call. build_page_policy merges nonces and hashes into a
 * configured text, and fill_nonce writes a nonce into the HTML and reports how many placeholders
 * it replaced. The remaining tests pin the grant table and the application's constants.
 */
#include "shell/page_policy.h"

#include <gtest/gtest.h>

#include "shell/app_config.h"
#include "shell/capabilities.h"
#include "shell/embedded_pages.h"

namespace tindlewick::shell {
namespace {

TEST(PagePolicy, CompletesScriptAndStyleSources) {
  struct Case {
    const char* configured;
    // The braces below fill, in order, script nonces, script hashes and style nonces; the fourth
    // list stays empty in these cases.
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
  // The policy is split into directives and written again, which is why the double space in the
  // third case comes out as one although nothing was added.
  for (const auto& c : cases)
    EXPECT_EQ(build_page_policy(c.configured, c.inputs), c.expected) << c.configured;
}

TEST(PagePolicy, NoncesAreFreshAndFillEveryPlaceholder) {
  int replaced = 0;
  const auto page = resolve_page("/pill.html");
  const std::string a = fresh_nonce();
  const std::string b = fresh_nonce();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 24u);
  const auto html = fill_nonce(page.content, kStyleNoncePlaceholder, a, &replaced);
  EXPECT_EQ(replaced, 1);
  EXPECT_NE(html.find("nonce=\"" + a + "\""), std::string::npos);
  // The count is overwritten, not added to: the 1 from the call before becomes 0 when no
  // placeholder is found.
  EXPECT_EQ(fill_nonce("x", kScriptNoncePlaceholder, a, &replaced), "x");
  EXPECT_EQ(replaced, 0);
}

TEST(PagePolicy, ScriptHashIsTheBase64Sha256) {
  // printf 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(script_hash_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
}

TEST(EmbeddedPages, UnknownPathsFallBackToTheMainPage) {
  EXPECT_EQ(resolve_page("/index.html").path, "/index.html");
  // A path without its extension finds the page, while one that matches no file, such as
  // /settings/models, gets the main page.
  EXPECT_EQ(resolve_page("/pill").path, "/pill.html");
  EXPECT_EQ(resolve_page("/").path, "/index.html");
  EXPECT_EQ(resolve_page("/settings/models").path, "/index.html");
  EXPECT_EQ(resolve_page("/assets/status.js").mime, "text/javascript");
  EXPECT_EQ(page_script_hashes().size(), 1u);
}

TEST(Capabilities, GrantsTheTableToOurWindowsAndLocalPagesOnly) {
  // Pins the size of the table, so granting or withdrawing a command means changing this number
  // too.
  EXPECT_EQ(granted_plugin_commands().size(), 146u);
  for (const char* key : {"plugin:event|listen", "plugin:process|exit", "plugin:process|restart",
                          "plugin:window|start_dragging", "plugin:autostart|enable", "plugin:app|version"}) {
    // The last argument says whether the page is local. Command, window label and locality must
    // all fit, and the label is compared with its case, so "Main" is refused.
    EXPECT_TRUE(plugin_command_allowed(key, "main", true)) << key;
    EXPECT_TRUE(plugin_command_allowed(key, "pill", true)) << key;
    EXPECT_FALSE(plugin_command_allowed(key, "main", false)) << key;  // a remote page
    EXPECT_FALSE(plugin_command_allowed(key, "settings", true)) << key;
    EXPECT_FALSE(plugin_command_allowed(key, "Main", true)) << key;
  }
  for (const char* key :
       {"plugin:window|set_size", "plugin:shell|execute", "plugin:event|listen ", "get_hotkey"}) {
    EXPECT_FALSE(plugin_command_allowed(key, "main", true)) << key;
  }
  EXPECT_EQ(refusal_text("plugin:window|set_size", "pill"),
            "plugin:window|set_size not allowed on window pill");
}

TEST(AppConfig, IdentityAndPolicy) {
  EXPECT_EQ(kVersion, "0.6.17");
  EXPECT_EQ(kDeepLinkScheme, "tindlewick");
  EXPECT_TRUE(kContentSecurityPolicy.starts_with("default-src 'self'; connect-src 'self' "));
  // With no script-src configured, build_page_policy creates the directive starting from 'self',
  // as in its first case above.
  EXPECT_EQ(kContentSecurityPolicy.find("script-src"), std::string_view::npos);
}

}  // namespace
}  // namespace tindlewick::shell
