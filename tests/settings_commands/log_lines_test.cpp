// The log lines that are the only trace of some outcomes: the language
// setter's model switch, a hotkey that could not be released, the debug form
// of the chosen microphone.
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "commands_fixture.h"
#include "core/logging.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

// Collects log lines in memory as "level: text", without the time or logger name, so tests can
// compare whole lines exactly.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Hands over the lines and leaves the list empty, so each take() returns only what was logged
    // since the one before.
    return std::exchange(lines, {});
  }

 private:
  std::vector<std::string> lines;

 protected:
  // base_sink already holds mutex_ when it calls this, so locking it here again would deadlock.
  // The payload is only a view valid during the call, hence the copy into a string.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto level = spdlog::level::to_string_view(msg.level);
    lines.push_back(std::string(level.data(), level.size()) + ": " +
                    std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

class LogLinesTest : public CommandsTest {
 protected:
  std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
  spdlog::logger& log = logging::logger("tindlewick_lib::settings");
  // Must stay declared after log: members are initialised in declaration order, and this one reads
  // the level through that reference before the constructor body changes it.
  spdlog::level::level_enum previous_level = log.level();

  LogLinesTest() {
    log.set_level(spdlog::level::info);
    log.sinks().push_back(sink);
  }
  ~LogLinesTest() override {
    // The logger outlives the fixture, so the sink and the level must be put back; otherwise later
    // tests would keep writing into this sink.
    std::erase(log.sinks(), sink);
    log.set_level(previous_level);
  }
  // The commands' own lines (the save writes lines of its own under the same
  // target, which are not under test here).
  std::vector<std::string> take() {
    auto lines = sink->take();
    std::erase_if(
        lines, [](const std::string& l) { return l.find("[Settings] Saved settings") != std::string::npos; });
    return lines;
  }
};

TEST_F(LogLinesTest, LanguageSwitchReportsTheModelsByVariantName) {
  // No on_switch callback is set here, so the selection stays TinyEn even after the successful
  // switch. That is why the second call tries TinyEn to Tiny again.
  settings.selected_model = WhisperModelType::TinyEn;
  engines.replacement = WhisperModelType::Tiny;
  ASSERT_EQ(call("set_language", {{"language", "de"}}), null_reply());
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "info: [Settings] Auto-switched model TinyEn \u2192 Tiny for language de",
                        "info: [Settings] Language set to: de"}));

  engines.switch_error = TindlewickError::model_not_loaded();
  ASSERT_EQ(call("set_language", {{"language", "fr"}}), null_reply());
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "warning: [Settings] Auto-switch from TinyEn to Tiny failed: Model not loaded",
                        "info: [Settings] Language set to: fr"}));

  // switch_error is still set, but without a replacement no switch is attempted, so no warning
  // appears either.
  engines.replacement.reset();
  ASSERT_EQ(call("set_language", {{"language", "it"}}), null_reply());
  EXPECT_EQ(take(), (std::vector<std::string>{"info: [Settings] Language set to: it"}))
      << "no switch, no switch line";
}

TEST_F(LogLinesTest, SettersLogAfterTheSaveOnly) {
  // The quotes inside the name are escaped in the log: USB "Mic" is written as Some("USB
  // \"Mic\""), while the null device is written as None.
  ASSERT_EQ(call("set_selected_audio_device", {{"deviceName", "USB \"Mic\""}}), null_reply());
  ASSERT_EQ(call("set_selected_audio_device", {{"deviceName", nullptr}}), null_reply());
  ASSERT_EQ(call("set_sound_cues", {{"enabled", true}}), null_reply());
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "info: [Settings] Selected audio device set to: Some(\"USB \\\"Mic\\\"\")",
                        "info: [Settings] Selected audio device set to: None",
                        "info: [Settings] Sound cues set to: true",
                    }));
  // The setter's own line comes after the save, so a failed save leaves nothing in the log that
  // claims the new value was set.
  break_saves();
  EXPECT_FALSE(call("set_sound_cues", {{"enabled", false}}).has_value());
  EXPECT_TRUE(take().empty());
}

TEST_F(LogLinesTest, AnOldHotkeyThatCannotBeReleasedIsOnlyWarnedAbout) {
  // The main hotkey is not registered (nothing to release), the new one is free.
  ASSERT_EQ(call("set_hotkey", {{"hotkey", "Alt+H"}}), null_reply());
  // The warning comes first and the change goes ahead regardless: the failed release neither fails
  // the command nor keeps the old hotkey.
  EXPECT_EQ(take(),
            (std::vector<std::string>{
                "warning: [Settings] Could not unregister old hotkey 'Ctrl+Shift+Space': the key combination "
                "is not registered (continuing anyway)",
                "info: [Settings] Hotkey changed from 'Ctrl+Shift+Space' to 'Alt+H'",
            }));
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
