// The plug-in commands our pages may call: exactly the ones they use, each
// to the windows that use it and only from our own pages; everything else is
// refused with a text naming the command, and has no effect. (What the
// served ones do: desktop_entry_test.cpp.)

#include "web_host/plugin_commands.h"

#include <gtest/gtest.h>

#include "web_host/capabilities.h"

namespace tindlewick::web_host {
namespace {

// Keeps the autostart state in memory, so the tests leave the session's real autostart entry
// alone. Disabling fails with a plain error and does not touch the flag.
class RecordingAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() override { return enabled; }
  Result<void> enable() override {
    enabled = true;
    return {};
  }
  Result<void> disable() override { return std::unexpected(TindlewickError::plain("read-only folder")); }
  bool enabled = false;
};

// Each service with an effect appends to a vector instead of acting, so a test can tell from the
// vectors whether a call got through: an exit request, for example, only adds its code to exits_.
class PluginCommandsTest : public ::testing::Test {
 protected:
  PluginCommandsTest()
      : plugins_(PluginServices{
            "0.7.0-test",
            autostart_,
            [this](const std::string& text) -> Result<void> {
              clipboard_.push_back(text);
              return {};
            },
            [this](int code) { exits_.push_back(code); },
            [this](std::string_view label) { drags_.emplace_back(label); },
        }) {}

  RecordingAutostart autostart_;
  std::vector<std::string> clipboard_;
  std::vector<int> exits_;
  std::vector<std::string> drags_;
  // Declared last because it is built from the members above: they exist before it is constructed
  // and are destroyed after it.
  PluginCommands plugins_;
};

TEST_F(PluginCommandsTest, OnlyTheCommandsOurPagesUseAreGrantedToTheWindowsThatUseThem) {
  // The expected grant for each window; false in both columns means the command is refused
  // everywhere.
  struct Case {
    const char* key;
    bool main;
    bool pill;
  };
  // The keys are matched whole: "plugin:event|listen" is granted, while the same key with a
  // trailing space is not.
  const std::vector<Case> cases = {
      {"plugin:app|version", true, false},
      {"plugin:autostart|is_enabled", true, false},
      {"plugin:autostart|enable", true, false},
      {"plugin:autostart|disable", true, false},
      {"plugin:clipboard-manager|write_text", true, false},
      {"plugin:process|exit", true, false},
      {"plugin:event|listen", true, true},
      {"plugin:event|unlisten", true, true},
      {"plugin:window|start_dragging", true, true},
      // granted to both windows by the shell's own table, used by no page
      {"plugin:process|restart", false, false},
      {"plugin:fs|read_text_file", false, false},
      {"plugin:fs|write_text_file", false, false},
      {"plugin:shell|open", false, false},
      {"plugin:webview|internal_toggle_devtools", false, false},
      {"plugin:clipboard-manager|read_text", false, false},
      {"plugin:global-shortcut|register", false, false},
      {"plugin:window|set_size", false, false},
      {"plugin:event|emit", false, false},
      {"plugin:event|listen ", false, false},
      {"get_hotkey", false, false},
  };
  // Counts the rows granted to at least one window, nine here. It is compared with the size of the
  // program's own list, so a new grant fails the test until it gets a row.
  std::size_t granted = 0;
  for (const auto& c : cases) {
    // The last argument tells whether the call comes from one of our own pages; with false even a
    // granted command is refused.
    EXPECT_EQ(plugin_command_allowed(c.key, "main", true), c.main) << c.key;
    EXPECT_EQ(plugin_command_allowed(c.key, "pill", true), c.pill) << c.key;
    EXPECT_FALSE(plugin_command_allowed(c.key, "main", false)) << c.key << " from a remote page";
    EXPECT_FALSE(plugin_command_allowed(c.key, "settings", true)) << c.key;
    // Window labels are case-sensitive too.
    EXPECT_FALSE(plugin_command_allowed(c.key, "Main", true)) << c.key;
    if (c.main || c.pill) ++granted;
    for (const char* window : {"main", "pill"}) {
      const bool allowed = std::string_view(window) == "main" ? c.main : c.pill;
      // Granted pairs are not called: they would fill the vectors that must still be empty at the
      // end.
      if (allowed) continue;
      const auto reply = plugins_.call(c.key, nlohmann::json::object(), window, true);
      // Fatal, because the next line reads the error, which a successful reply does not have.
      ASSERT_FALSE(reply) << c.key;
      // A command that is no plug-in command gets the same wording: "get_hotkey not allowed on
      // window main".
      EXPECT_EQ(reply.error().to_string(), std::string(c.key) + " not allowed on window " + window);
    }
  }
  EXPECT_EQ(granted_plugin_commands().size(), granted) << "a grant this table does not list";
  EXPECT_TRUE(clipboard_.empty() && exits_.empty() && drags_.empty()) << "a refused call had an effect";
}

TEST_F(PluginCommandsTest, TheVersionIsTheOneTheProgramWasConfiguredWith) {
  EXPECT_EQ(plugins_.call("plugin:app|version", nlohmann::json::object(), "main", true),
            ipc::Reply(nlohmann::ordered_json("0.7.0-test")));
}

}  // namespace
}  // namespace tindlewick::web_host
