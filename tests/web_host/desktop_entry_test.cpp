/*
 * Checks the texts that tie the program into a Linux desktop and the plug-in commands that a page
 * uses to reach it. The first tests compare the generated entries as plain strings. The last one
 * sends commands through PluginCommands, which decides by command, calling window and origin of
 * the page before it acts. Accepted calls end in a real autostart file in a temporary folder or in
 * vectors that record the callbacks.
 */
#include "web_host/desktop_entry.h"

#include <gtest/gtest.h>

#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "web_host/plugin_commands.h"

namespace tindlewick::web_host {
namespace {

TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  // Two layers of escaping add up: a dollar sign gets one backslash for the quotes, which is then
  // doubled to two, and a backslash becomes two and then four. A percent sign is doubled because a
  // single one starts a field code, but it needs no quotes. An empty argument needs them, or it
  // would vanish from the line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/tindlewick", "/usr/bin/tindlewick"},
      {"/opt/my apps/tindlewick", R"("/opt/my apps/tindlewick")"},
      // inside quotes: \" \` \$ \\ , then every backslash doubled for the file
      {R"(/opt/a"b$c`d\e)", R"("/opt/a\\"b\\$c\\`d\\\\e")"},
      {"/opt/100%/t", "/opt/100%%/t"},
      {"", R"("")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(exec_argument(in), out) << in;
}

TEST(DesktopEntry, EntriesRegisterTheSchemeAndStartHidden) {
  const auto handler = scheme_handler_entry("/home/u/my apps/tindlewick");
  // The %u stands outside the quotes because it is a field code that the launcher replaces with
  // the address; inside quotes it is not to be used.
  EXPECT_NE(handler.find("Exec=\"/home/u/my apps/tindlewick\" %u\n"), std::string::npos);
  EXPECT_NE(handler.find("MimeType=x-scheme-handler/tindlewick;\n"), std::string::npos);
  const auto autostart = autostart_entry("/usr/bin/tindlewick");
  EXPECT_NE(autostart.find("Exec=/usr/bin/tindlewick --silent\n"), std::string::npos);
  // Docks match the windows (WM_CLASS "tindlewick", "Tindlewick") to the
  // launcher by the class.
  for (const auto& text : {handler, autostart})
    EXPECT_NE(text.find("\nStartupWMClass=Tindlewick\n"), std::string::npos) << text;
  EXPECT_EQ(xdg_mime_registration(),
            (std::vector<std::string>{"xdg-mime", "default", "com.tindlewick.desktop.desktop",
                                      "x-scheme-handler/tindlewick"}));
}

TEST(DesktopEntry, AutostartIsSwitchedThroughThePluginCommands) {
  test_support::TempDir dir;
  // Works in the temporary folder, so the autostart settings of the person running the test are
  // not touched.
  XdgAutostart autostart(dir / "autostart", "/usr/bin/tindlewick");
  std::vector<std::string> clipboard;
  std::vector<int> exits;
  std::vector<std::string> drags;
  // The callbacks hold references to the three vectors, which are therefore declared before this
  // object and outlive it.
  PluginCommands plugins(PluginServices{"0.6.17", autostart,
                                        [&](const std::string& text) -> Result<void> {
                                          clipboard.push_back(text);
                                          return {};
                                        },
                                        [&](int code) { exits.push_back(code); },
                                        [&](std::string_view label) { drags.emplace_back(label); }});
  using nlohmann::json;
  // Each switch is read back through is_enabled: off at first, on after enable, off again after
  // disable.
  EXPECT_EQ(plugins.call("plugin:autostart|is_enabled", json::object(), "main", true), ipc::Reply(false));
  EXPECT_EQ(plugins.call("plugin:autostart|enable", json::object(), "main", true), ipc::Reply(nullptr));
  EXPECT_EQ(plugins.call("plugin:autostart|is_enabled", json::object(), "main", true), ipc::Reply(true));
  EXPECT_NE(test_support::read_all(dir / "autostart" / "com.tindlewick.desktop.desktop").find("--silent"),
            std::string::npos);
  EXPECT_EQ(plugins.call("plugin:autostart|disable", json::object(), "main", true), ipc::Reply(nullptr));
  EXPECT_EQ(plugins.call("plugin:autostart|is_enabled", json::object(), "main", true), ipc::Reply(false));

  EXPECT_EQ(plugins.call("plugin:app|version", json::object(), "main", true), ipc::Reply("0.6.17"));
  EXPECT_EQ(plugins.call("plugin:clipboard-manager|write_text", json{{"text", "hi"}}, "main", true),
            ipc::Reply(nullptr));
  // An absent key, a value of the wrong type and arguments that are not an object all get the same
  // message, and the clipboard check below shows that none of them was written.
  for (const auto& bad : {json::object(), json{{"text", 5}}, json::array()})
    EXPECT_EQ(plugins.call("plugin:clipboard-manager|write_text", bad, "main", true).error().to_string(),
              "invalid args `text` for command `write_text`: expected a string")
        << bad.dump();
  EXPECT_EQ(clipboard, std::vector<std::string>{"hi"});
  plugins.call("plugin:window|start_dragging", json::object(), "pill", true);
  // The label comes from the calling window and not from the arguments, which are empty here.
  EXPECT_EQ(drags, std::vector<std::string>{"pill"});
  plugins.call("plugin:process|exit", json{{"code", 0}}, "main", true);
  EXPECT_EQ(exits, std::vector<int>{0});

  // Refused: outside the table, another window, a remote page.
  EXPECT_EQ(plugins.call("plugin:window|set_size", json::object(), "main", true).error().to_string(),
            "plugin:window|set_size not allowed on window main");
  EXPECT_EQ(plugins.call("plugin:process|exit", json::object(), "other", true).error().to_string(),
            "plugin:process|exit not allowed on window other");
  // The same command from the same window was accepted above; only the last argument differs, and
  // it is false for a remote page.
  EXPECT_FALSE(plugins.call("plugin:process|exit", json::object(), "main", false).has_value());
  // Still the one exit from the accepted call, so a refusal is decided before the callback runs.
  EXPECT_EQ(exits.size(), 1u);
  // Used by no page: refused, naming the command.
  EXPECT_EQ(plugins.call("plugin:fs|read_file", json::object(), "main", true).error().to_string(),
            "plugin:fs|read_file not allowed on window main");
  // Permission is given per window: main may enable autostart, while the pill window, which may
  // start dragging, may not.
  EXPECT_EQ(plugins.call("plugin:autostart|enable", json::object(), "pill", true).error().to_string(),
            "plugin:autostart|enable not allowed on window pill");
}

}  // namespace
}  // namespace tindlewick::web_host
