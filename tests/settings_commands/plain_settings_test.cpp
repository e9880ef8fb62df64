/*
 * Checks the simple settings commands against the order they share: change the value in memory,
 * save the file, then announce it. One parameterised test runs that contract over a table of
 * boolean setters, including a failed save, after which the value stays in memory and no event
 * goes out. The remaining tests cover what single commands add: exact words for two text settings,
 * engine invalidation and preloading, the update check, a voice switch that is never saved, and
 * the GPU status record. They read results through the fixture's fakes for engines, events and
 * updates, and through saved() for the file.
 */
#include "settings_commands/plain_settings.h"

#include <gtest/gtest.h>

#include "commands_fixture.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

// One row of the table below. The setter's name also becomes the name of the test instance, so it
// must be unique and hold only letters, digits and underscores.
struct BoolSetter {
  const char* setter;
  const char* getter;
  const char* key;    // in settings.json
  const char* event;  // nullptr: none
};

// Every boolean setting that is saved. Each is checked both ways round from
// its default, then with a save that fails.
const BoolSetter kBoolSetters[] = {
    {"set_use_gpu", "get_use_gpu", "use_gpu", nullptr},
    {"set_parakeet_use_gpu", "get_parakeet_use_gpu", "parakeet_use_gpu", nullptr},
    {"set_auto_paste", "get_auto_paste", "auto_paste", nullptr},
    {"set_live_typing", "get_live_typing", "live_typing", nullptr},
    {"set_voice_commands", "get_voice_commands", "voice_commands", nullptr},
    {"set_sound_cues", "get_sound_cues", "sound_cues", "sound-cues-changed"},
    {"set_hide_pill_when_idle", "get_hide_pill_when_idle", "hide_pill_when_idle",
     "hide-pill-when-idle-changed"},
    {"set_beta_updates", "get_beta_updates", "beta_updates", nullptr},
};

class BoolSetters : public CommandsTest, public ::testing::WithParamInterface<BoolSetter> {};

TEST_P(BoolSetters, StoreSaveThenAnnounceAndKeepTheValueWhenTheSaveFails) {
  const auto& c = GetParam();
  // The default is read through the getter, so the table needn't repeat it and a changed default
  // doesn't break the test.
  const bool initial = call(c.getter).value().get<bool>();
  // The opposite value must come first. set_beta_updates skips the save when nothing changes, so
  // starting with the initial value would leave no file for the checks below.
  for (bool value : {!initial, initial}) {
    const auto before = events.events.size();
    ASSERT_EQ(call(c.setter, {{"enabled", value}}), null_reply()) << c.setter << " " << value;
    EXPECT_EQ(call(c.getter), PageAnswer(value)) << c.getter;
    ASSERT_TRUE(saved().has_value()) << c.setter;
    EXPECT_EQ((*saved())[c.key], value) << c.key;
    if (c.event) {
      ASSERT_EQ(events.events.size(), before + 1) << c.setter;
      const auto& e = events.events.back();
      EXPECT_EQ(e.name, c.event);
      EXPECT_EQ(e.payload, value);
      // file_at_emit is the settings file as it stood when the event went out. On the second pass
      // a file with the opposite value already exists, so only the value in it proves that the
      // save came first.
      ASSERT_TRUE(e.file_at_emit.has_value()) << "event before any save";
      EXPECT_EQ((*e.file_at_emit)[c.key], value) << "event came before its save";
    } else {
      EXPECT_EQ(events.events.size(), before) << c.setter;
    }
  }

  // The loop ended on the initial value, so the opposite value is again a real change and even
  // set_beta_updates reaches the failing save.
  break_saves();
  const auto before = events.events.size();
  auto reply = call(c.setter, {{"enabled", !initial}});
  ASSERT_FALSE(reply.has_value()) << c.setter;
  EXPECT_TRUE(reply.error().starts_with("IO error: ")) << reply.error();
  EXPECT_EQ(call(c.getter), PageAnswer(!initial)) << "the new value stays in force";
  EXPECT_EQ(events.events.size(), before) << "no event after a failed save";

  // The next successful save of any setter writes it.
  mend_saves();
  // Saving an unrelated setting writes the whole settings record, so the value that was stranded
  // in memory by the failed save reaches the file too.
  ASSERT_EQ(call("set_recording_mode", {{"mode", "toggle"}}), null_reply());
  EXPECT_EQ((*saved())[c.key], !initial) << c.key;
}

INSTANTIATE_TEST_SUITE_P(Settings, BoolSetters, ::testing::ValuesIn(kBoolSetters),
                         [](const auto& info) { return std::string(info.param.setter); });

// The expected reply also picks the checks: a success must show the value in the file, a refusal
// must leave settings and events as they were.
struct TextCase {
  const char* command;
  const char* key;
  const char* value;
  PageAnswer reply;
};

TEST_F(CommandsTest, RecordingModeAndPillStyleAcceptOnlyTheirExactWords) {
  const std::vector<TextCase> cases = {
      {"set_recording_mode", "mode", "push_to_talk", null_reply()},
      {"set_recording_mode", "mode", "toggle", null_reply()},
      {"set_recording_mode", "mode", "Toggle", rejected("Settings error: Invalid recording mode")},
      {"set_recording_mode", "mode", "push-to-talk", rejected("Settings error: Invalid recording mode")},
      {"set_recording_mode", "mode", " toggle", rejected("Settings error: Invalid recording mode")},
      {"set_recording_mode", "mode", "", rejected("Settings error: Invalid recording mode")},
      {"set_pill_idle_style", "style", "orb", null_reply()},
      {"set_pill_idle_style", "style", "wordmark", null_reply()},
      {"set_pill_idle_style", "style", "", rejected("Settings error: Unknown pill idle style: ")},
      {"set_pill_idle_style", "style", "Orb", rejected("Settings error: Unknown pill idle style: Orb")},
  };
  for (const auto& c : cases) {
    // A full copy, so that a refused word is shown to leave every compared setting alone, not only
    // its own.
    const settings::AppSettings before = settings;
    const auto events_before = events.events.size();
    EXPECT_EQ(call(c.command, {{c.key, c.value}}), c.reply) << c.command << " '" << c.value << "'";
    if (c.reply) {
      // The argument name differs from the key in the file: "mode" is saved as "recording_mode"
      // and "style" as "pill_idle_style". The std::string makes this a comparison of text, not of
      // pointers.
      EXPECT_EQ((*saved())[c.key == std::string("mode") ? "recording_mode" : "pill_idle_style"], c.value);
    } else {
      EXPECT_EQ(settings, before) << "a refused value changes nothing";
      EXPECT_EQ(events.events.size(), events_before);
    }
  }
  EXPECT_EQ(call("get_recording_mode"), PageAnswer("toggle"));
  EXPECT_EQ(call("get_pill_idle_style"), PageAnswer("wordmark"));
  // the style event carries the stored word
  std::vector<json> styles;
  // Only the two accepted styles may appear, in call order; the refused "" and "Orb" send nothing.
  for (const auto& e : events.events)
    if (e.name == "pill-idle-style-changed") styles.push_back(e.payload);
  EXPECT_EQ(styles, (std::vector<json>{"orb", "wordmark"}));
}

TEST_F(CommandsTest, UseGpuInvalidatesTheWhisperEngineOnEveryCallEvenWhenTheSaveFails) {
  // Filled in beforehand so that the invalidation has a cached report to clear.
  engines.cached_gpu_info = GpuInfo{true, "CPU", false, false};
  ASSERT_EQ(call("set_use_gpu", {{"enabled", true}}), null_reply());  // the value it already had
  EXPECT_EQ(engines.whisper_invalidations, 1);
  EXPECT_EQ(engines.generation, 1u);
  EXPECT_FALSE(engines.cached_gpu_info.has_value());
  EXPECT_EQ(engines.parakeet_invalidations, 0);
  break_saves();
  EXPECT_FALSE(call("set_use_gpu", {{"enabled", false}}).has_value());
  // The count goes from 1 to 2 although the save failed: the new value is in force in memory, so
  // the engine built under the old one must go.
  EXPECT_EQ(engines.whisper_invalidations, 2);
}

TEST_F(CommandsTest, ParakeetGpuPreloadsOnlyTheChosenDownloadedSecondEngineAfterASuccessfulSave) {
  struct Case {
    AsrEngineKind engine;
    bool downloaded;
    bool save_fails;
    int preloads;
  };
  // Only the first row meets all three conditions. Each of the others breaks exactly one: not
  // downloaded, another engine chosen, or a failed save.
  const Case cases[] = {
      {AsrEngineKind::Parakeet, true, false, 1},
      {AsrEngineKind::Parakeet, false, false, 0},
      {AsrEngineKind::Whisper, true, false, 0},
      {AsrEngineKind::Parakeet, true, true, 0},
  };
  for (const auto& c : cases) {
    engines = FakeEngineControls{};
    settings.asr_engine = c.engine;
    engines.parakeet_downloaded = c.downloaded;
    if (c.save_fails) break_saves();
    auto reply = call("set_parakeet_use_gpu", {{"enabled", true}});
    EXPECT_EQ(reply.has_value(), !c.save_fails);
    EXPECT_EQ(engines.parakeet_preloads, c.preloads) << name(c.engine) << " downloaded=" << c.downloaded;
    // Holds in the failing row too: dropping the old engine doesn't depend on the save, only the
    // preload does.
    EXPECT_EQ(engines.parakeet_invalidations, 1);
    EXPECT_EQ(engines.whisper_invalidations, 0) << "the Whisper cache is left alone";
    // Needed after the last row at present, and for any row added after it, which would otherwise
    // inherit the broken saves.
    mend_saves();
  }
}

TEST_F(CommandsTest, BetaUpdatesSaveAndForceACheckOnlyWhenTheValueChanges) {
  ASSERT_EQ(call("set_beta_updates", {{"enabled", true}}), null_reply());
  ASSERT_EQ(call("set_beta_updates", {{"enabled", true}}), null_reply());
  // With the file gone, any save would create it again, so its absence after the next call shows
  // that the repeated value wasn't written.
  std::filesystem::remove(dir / "settings.json");
  ASSERT_EQ(call("set_beta_updates", {{"enabled", true}}), null_reply());
  EXPECT_FALSE(saved().has_value()) << "an unchanged value is not saved";
  ASSERT_EQ(call("set_beta_updates", {{"enabled", false}}), null_reply());
  // Four calls, two checks: one for switching on and one for switching off. Both entries are true
  // although the second call stored false, so the entry is not the setting's value.
  EXPECT_EQ(updater.checks(), (std::vector<bool>{true, true}));
  EXPECT_EQ((*saved())["beta_updates"], false);

  // The setting is false at this point, so true is a change and the call gets as far as the save,
  // which fails before any check starts.
  break_saves();
  EXPECT_FALSE(call("set_beta_updates", {{"enabled", true}}).has_value());
  EXPECT_EQ(updater.checks().size(), 2u) << "a failed save starts no check";
}

TEST_F(CommandsTest, VoiceSwitchLivesOnlyInMemory) {
  EXPECT_EQ(call("get_voice_enabled"), PageAnswer(true));
  ASSERT_EQ(call("set_voice_enabled", {{"enabled", false}}), null_reply());
  EXPECT_EQ(call("get_voice_enabled"), PageAnswer(false));
  // The command writes the fixture's shared flag itself, not a copy in the settings.
  EXPECT_FALSE(voice_enabled.load());
  EXPECT_FALSE(saved().has_value()) << "nothing was saved";
  // Saves are broken on purpose: the call still succeeds because it never touches the file.
  break_saves();
  EXPECT_EQ(call("set_voice_enabled", {{"enabled", true}}), null_reply()) << "cannot fail";
}

TEST_F(CommandsTest, GpuStatusReportsTheCachedEngineOrAllFalse) {
  // The bytes, so the record's declared key order is pinned too.
  EXPECT_EQ(call("get_gpu_status").value().dump(),
            R"({"gpu_enabled":false,"backend":null,"flash_attn":false,"cpu_fallback":false})");
  // The fields follow the order of the JSON keys, so the last true comes out as cpu_fallback.
  engines.cached_gpu_info = GpuInfo{false, "CPU", false, true};
  EXPECT_EQ(call("get_gpu_status").value().dump(),
            R"({"gpu_enabled":false,"backend":"CPU","flash_attn":false,"cpu_fallback":true})");
}

TEST_F(CommandsTest, GpuStatusWithoutAnEngineSaysWhereOneWouldRunWhenThatIsKnown) {
  // No usable GPU: an engine would load on the CPU whatever the setting asks.
  engines.backend_without_engine = "CPU";
  // Only the backend is filled in. cpu_fallback stays false, because no engine has been loaded
  // that could have fallen back.
  EXPECT_EQ(call("get_gpu_status").value().dump(),
            R"({"gpu_enabled":false,"backend":"CPU","flash_attn":false,"cpu_fallback":false})");
  // A cached engine's own report wins.
  engines.cached_gpu_info = GpuInfo{true, "Vulkan", true, false};
  // backend_without_engine is still "CPU" here, so "Vulkan" can only come from the cached report.
  EXPECT_EQ(call("get_gpu_status").value().dump(),
            R"({"gpu_enabled":true,"backend":"Vulkan","flash_attn":true,"cpu_fallback":false})");
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
