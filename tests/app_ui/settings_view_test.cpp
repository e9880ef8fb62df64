// The Settings view of the real program: every tab in the dark and the
// light theme; a hotkey changed on the Dictation tab starts the next
// dictation; live typing turned on there types the words before the stop;
// a provider key saved on the AI Cleanup tab lands in the session's keyring
// and the next dictation is rewritten through that provider (a loopback
// stand-in, reached by the test copy of the program); streamer mode left on
// by an earlier run masks the account address and can be turned off.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app_ui/microphone_list.h"
#include "screen_test.h"
#include "secret_store/backend.h"
#include "secret_store/backend_libsecret.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/mock_llm_provider.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

const desktop::UiMatch kWindow{.window = kMainWindowTitle};

// The tabs with a card title each shows.
struct Tab {
  const char* label;
  const char* slug;
  const char* shows;
};
const Tab kTabs[] = {
    {"General", "general", "Launch at Startup"},
    {"Dictation", "dictation", "Try dictation here"},
    {"Speech & Models", "speech", "GPU Acceleration (Whisper)"},
    {"AI Cleanup", "ai", "Post-Processing Provider"},
    {"Pill", "pill", "Idle Pill Style"},
    {"Account & About", "about", "Linux"},
};

// Types printable ASCII into the focused control through XTest.
void type_text(const std::string& text) {
  for (const char c : text) {
    std::string keysym(1, c);
    if (c == '-') keysym = "minus";
    const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
    if (upper) desktop::press_key("Shift_L", true);
    desktop::press_key(keysym, true);
    desktop::press_key(keysym, false);
    if (upper) desktop::press_key("Shift_L", false);
  }
}

class SettingsView : public ScreenTest {
 protected:
  void start(desktop::AppUiOptions options) {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    make_app(std::move(options));
    ASSERT_TRUE(start_app());
  }

  // Opens a tab with a click, as a user does: the main window then has the
  // keyboard (the first run may leave it with another window).
  void open_tab(const std::string& label) {
    ASSERT_TRUE(ui().press(in_window("push button", "Settings")));
    ASSERT_TRUE(ui().wait_for(in_window("page tab", label))) << ui().dump(kMainWindowTitle);
    ASSERT_TRUE(click(in_window("page tab", label))) << ui().dump(kMainWindowTitle);
    // The tab's panel is named after it.
    ASSERT_TRUE(ui().wait_for(in_window("scroll pane", label))) << ui().dump(kMainWindowTitle);
  }

  // Waits until the engine has the scripted model: the record view's orb can start a dictation.
  void wait_for_engine() {
    ASSERT_TRUE(desktop::eventually(
        [&] { return ui().enabled(in_window("push button", "Start recording")) == true; }, 60s))
        << ui().dump(kMainWindowTitle) << app_->log();
  }

  std::unique_ptr<desktop::TargetApp> target_;
};

TEST_F(SettingsView, EveryTabInTheDarkAndTheLightTheme) {
  // With a microphone: the session's lack of one would put its notice over the tabs.
  start({.linked = true, .scripted_model = true});
  for (const char* theme : {"dark", "light"}) {
    for (const auto& tab : kTabs) {
      open_tab(tab.label);
      EXPECT_TRUE(ui().wait_for_text(tab.shows, kWindow)) << tab.label << "\n" << ui().dump(kMainWindowTitle);
      EXPECT_NE(app_->screenshot(std::string("settings-") + tab.slug + "-" + theme), std::filesystem::path{});
    }
    if (std::string(theme) == "dark") {
      ASSERT_TRUE(app_->toggle_theme());
    }
  }
  // The About card names this platform.
  EXPECT_TRUE(ui().wait_for_text("Linux x86_64", kWindow) ||
              ui().wait_for_text("Linux aarch64", kWindow, 100ms));
  EXPECT_TRUE(ui().wait_for_text("Version 0.6.17", kWindow));
}

TEST_F(SettingsView, AHotkeyChangedOnTheDictationTabStartsTheNextDictation) {
  start({.linked = true, .scripted_model = true});
  wait_for_engine();
  open_tab("Dictation");
  ASSERT_TRUE(ui().press(in_window("push button", "Change")));
  ASSERT_TRUE(ui().wait_for_text("Press a key combination…", kWindow));
  desktop::press_combination({"Control_L", "Alt_L", "k"});
  ASSERT_TRUE(ui().wait_for_text("Ctrl + Alt + K", kWindow)) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().press(in_window("push button", "Save")));
  ASSERT_TRUE(ui().wait_gone(in_window("push button", "Save")));
  EXPECT_TRUE(ui().wait_for_text("Ctrl + Alt + K", kWindow));
  EXPECT_NE(app_->screenshot("settings-hotkey-changed"), std::filesystem::path{});
  const auto settings =
      nlohmann::json::parse(test_support::read_all(app_->process().data_dir() / "settings.json"));
  EXPECT_EQ(settings.value("hotkey", ""), "Ctrl+Alt+K");

  target_ = desktop::TargetApp::launch();
  // The old hotkey no longer records.
  target_->present();
  ASSERT_TRUE(desktop::eventually([&] { return target_->has_focus(); }, 10s));
  const std::size_t recordings = app_->log_count("Audio stream playing");
  const std::size_t keys = target_->keys().size();
  app_->press_hotkey();
  // Nothing holds those keys any more: the focused application gets them all.
  std::vector<std::string> got;
  ASSERT_TRUE(desktop::eventually(
      [&] {
        got = target_->keys();
        return std::find(got.begin() + std::min(keys, got.size()), got.end(), "space") != got.end();
      },
      10s))
      << "the target never got the old hotkey's space: " << testing::PrintToString(got);
  EXPECT_EQ(app_->log_count("Audio stream playing"), recordings);

  ASSERT_TRUE(app_->dictate_into(*target_, {"Control_L", "Alt_L", "k"}));
  EXPECT_EQ(target_->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence)
      << app_->log();
}

TEST_F(SettingsView, LiveTypingTurnedOnTypesTheWordsBeforeTheStop) {
  start({.linked = true, .scripted_model = true});
  wait_for_engine();
  open_tab("Dictation");
  ASSERT_TRUE(press("toggle button", "Live typing off", false)) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().wait_for(in_window("toggle button", "Live typing on", false)));
  ASSERT_TRUE(desktop::eventually(
      [&] {
        const auto text = test_support::read_all(app_->process().data_dir() / "settings.json");
        return nlohmann::json::parse(text, nullptr, false).value("live_typing", false);
      },
      5s));

  target_ = desktop::TargetApp::launch();
  const std::size_t runs = app_->log_count("[Pipeline] Step 1:");
  ASSERT_TRUE(app_->begin_dictation_into(*target_));
  // Still recording: the words are already in the target.
  EXPECT_EQ(target_->wait_for_text(desktop::kScriptedSentence, 60s), desktop::kScriptedSentence)
      << app_->log();
  EXPECT_EQ(app_->log_count("[Pipeline] Step 1:"), runs);
  const std::size_t completed = app_->log_count("=== PIPELINE COMPLETE");
  app_->press_hotkey();
  ASSERT_TRUE(desktop::eventually([&] { return app_->log_count("=== PIPELINE COMPLETE") > completed; }, 60s))
      << app_->log();
  // Reconciled at the end to the final transcript (the sentence once per
  // 30-second window of what was recorded), not typed twice; the target
  // answers once it has handled every keystroke posted before the question.
  EXPECT_EQ(target_->text(), desktop::scripted_transcript(app_->decoded_samples()));
}

TEST_F(SettingsView, AProviderKeySavedThereRewritesTheNextDictationThroughThatProvider) {
  test_support::MockLlmProvider provider;
  provider.reply_with(test_support::ScriptedReply::json(
      200,
      R"({"id":"chatcmpl-1","object":"chat.completion","model":"gpt-4o-mini",)"
      R"("choices":[{"index":0,"message":{"role":"assistant","content":"Rewritten by the provider."},)"
      R"("finish_reason":"stop"}],"usage":{"prompt_tokens":40,"completion_tokens":5,"total_tokens":45}})"));
  const std::string key = "sk-test-live-key-0123";
  auto keyring = secret_store::make_libsecret_backend();
  keyring->remove("openai_api_key");
  start({.linked = true,
         .scripted_model = true,
         .more_settings = R"("active_processing_mode": "clean-up")",
         .test_copy = true,
         .environment = {{"TW_TEST_PROVIDER_ORIGIN", provider.origin()}}});
  wait_for_engine();
  open_tab("AI Cleanup");
  ASSERT_TRUE(ui().focus(in_window("combo box", "Post-processing provider")));
  // The drop-down takes the first letter of an entry, as a keyboard user would choose.
  type_text("O");
  ASSERT_TRUE(ui().wait_for(in_window("password text", "OpenAI API key"), 10s))
      << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().focus(in_window("password text", "OpenAI API key")));
  type_text(key);
  // The page has every key before Save reads the field (the field shows one
  // mask character a key).
  ASSERT_TRUE(desktop::eventually([&] {
    const std::string shown = ui().text(in_window("password text", "OpenAI API key")).value_or("");
    return std::ranges::count_if(shown, [](char c) {
             return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
           }) == static_cast<std::ptrdiff_t>(key.size());
  })) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().press(in_window("push button", "Save")));
  ASSERT_TRUE(ui().wait_for_text("API key configured", kWindow)) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("settings-ai-key-configured"), std::filesystem::path{});
  // In the session's keyring, and nowhere on screen.
  EXPECT_EQ(keyring->get("openai_api_key").value_or(""), key);
  EXPECT_THAT(ui().dump(kMainWindowTitle), ::testing::Not(::testing::HasSubstr(key)));

  target_ = desktop::TargetApp::launch();
  ASSERT_TRUE(app_->dictate_into(*target_));
  EXPECT_EQ(target_->wait_for_text("Rewritten by the provider.", 90s), "Rewritten by the provider.")
      << app_->log();
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer " + key);
  EXPECT_THAT(requests[0].body, ::testing::HasSubstr(desktop::kScriptedSentence));
  EXPECT_THAT(app_->log(), ::testing::Not(::testing::HasSubstr(key)));
  keyring->remove("openai_api_key");
}

TEST_F(SettingsView, StreamerModeLeftOnByAnEarlierRunMasksTheAddressAndCanBeTurnedOff) {
  // The streamer's account, linked in this run: the switch is offered.
  start({.linked = false, .email = "streamer.aks535h@example.com", .display_name = "Streamer"});
  open_tab("General");
  ASSERT_TRUE(ui().press(in_window("toggle button", "Ctrl+Shift+S", false))) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().wait_for(in_window("toggle button", "STREAMING — click to stop")))
      << ui().dump(kMainWindowTitle);

  // The next run knows the link, not the account's address.
  app_->stop();
  ASSERT_TRUE(start_app());
  open_tab("General");
  ASSERT_TRUE(ui().wait_for(in_window("toggle button", "STREAMING — click to stop")))
      << "the switch is gone after the restart:\n"
      << ui().dump(kMainWindowTitle);

  // Another account linked now: its address shows masked.
  open_tab("Account & About");
  ASSERT_TRUE(app_->open_claim_link("ada@example.com", "Ada Lovelace"));
  ASSERT_TRUE(ui().wait_for_text("Linked to user@***", kWindow, 30s))
      << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_THAT(ui().dump(kMainWindowTitle), ::testing::Not(::testing::HasSubstr("ada@example.com")));
  for (const char* theme : {"dark", "light"}) {
    EXPECT_NE(app_->screenshot(std::string("settings-account-streamer-") + theme), std::filesystem::path{});
    if (std::string(theme) == "dark") {
      // The theme button is on the General tab; the link card keeps its text only while mounted.
      open_tab("General");
      ASSERT_TRUE(ui().press(in_window("push button", "Click to switch to", false)));
      open_tab("Account & About");
      ASSERT_TRUE(app_->open_claim_link("ada@example.com", "Ada Lovelace"));
      ASSERT_TRUE(ui().wait_for_text("Linked to user@***", kWindow, 30s)) << ui().dump(kMainWindowTitle);
    }
  }

  // Ctrl+Shift+S, from this tab: off, and the address shows.
  ASSERT_TRUE(click(in_window("heading", "Settings")));
  ASSERT_TRUE(desktop::eventually([&] { return desktop::active_window() != 0; }, 5s));
  desktop::press_combination({"Control_L", "Shift_L", "s"});
  EXPECT_TRUE(ui().wait_for_text("Linked to ada@example.com", kWindow)) << ui().dump(kMainWindowTitle);
  open_tab("General");
  EXPECT_TRUE(ui().wait_gone(in_window("toggle button", "STREAMING — click to stop")));
}

// The system default microphone is one entry of the Microphone drop-down,
// named as the first run's microphone test names it ("Default — ..."): the
// session's only input is ALSA's default route, which the program lists as
// "System default".
TEST_F(SettingsView, TheSystemDefaultMicrophoneIsOneEntryNamedAsInTheFirstRun) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  // Set up without a microphone; the default route comes with the next start.
  auto& app = make_app({.linked = true});
  ASSERT_TRUE(start_app());
  app.stop();
  write_default_route_only(app);
  ASSERT_TRUE(start_app());
  open_tab("Dictation");
  ASSERT_TRUE(reveal("combo box", "Microphone")) << ui().dump(kMainWindowTitle);
  std::vector<std::string> entries;
  ASSERT_TRUE(desktop::eventually(
      [&] {
        entries = drop_down_entries(ui().dump(kMainWindowTitle), "Microphone");
        return !entries.empty();
      },
      20s))
      << ui().dump(kMainWindowTitle);
  EXPECT_THAT(entries, ::testing::ElementsAre(kDefaultRouteEntry)) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("settings-dictation-microphone-default"), std::filesystem::path{});
  // Opened, as the user sees the list.
  ASSERT_TRUE(click(in_window("combo box", "Microphone")));
  EXPECT_NE(app_->screenshot("settings-dictation-microphone-list"), std::filesystem::path{});
  desktop::press_combination({"Escape"});
}

}  // namespace
}  // namespace tindlewick::app_ui
