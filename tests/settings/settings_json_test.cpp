/*
 * Pins the settings text in both directions, byte for byte when writing and case by case when
 * reading, and the recovery that salvages single keys from a damaged object. Everything runs on
 * strings in memory. The reading and recovery tables share one scheme: a default AppSettings is
 * changed by the case's function and compared with the whole result, so a stray change to another
 * field fails too. The writing tests compare against complete texts, which have to change together
 * with the record's fields or their order.
 */
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tindlewick::settings {
namespace {

// A record with most fields away from their defaults, so that a field lost in writing or reading
// shows up. Hotkey, use_gpu, parakeet_model, paste_overrides, dismissed_update_version and
// voice_commands keep their defaults here.
AppSettings rich_record() {
  AppSettings s;
  s.selected_model = WhisperModelType::LargeV3Turbo;
  s.selected_device = "USB Mikrofon \xC3\xBC";
  s.recording_mode = "push_to_talk";
  s.auto_paste = false;
  s.active_provider = "openai";
  s.active_processing_mode = "custom-email";
  s.asr_engine = AsrEngineKind::Parakeet;
  s.parakeet_use_gpu = true;
  s.replacements = {{"teh", "the"}};
  s.vocabulary = {"Tindlewick", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
  s.custom_modes = {{"custom-email", "Email", "Say \"hi\"\n\ttabbed\x01"}};
  // Inserted with custom-email first, but expected in the file with clean-up first: the written
  // order follows the keys, not the insertion.
  s.mode_hotkeys = {{"custom-email", "Ctrl+Alt+E"}, {"clean-up", "Ctrl+Alt+C"}};
  s.language = "de";
  s.recent_languages = {"de", "en"};
  s.hide_pill_when_idle = true;
  // The largest 32-bit unsigned value; passing through a signed 32-bit type would write -1.
  s.gpu_crash_count = 4294967295u;
  s.gpu_reprobe_v1_done = true;
  s.live_typing = true;
  s.beta_updates = true;
  s.last_run_version = "0.1.0";
  s.sound_cues = true;
  s.pill_idle_style = "orb";
  return s;
}

TEST(SettingsFileLayout, WritesEveryKeyInOrderIndentedByTwoWithoutAFinalLineBreak) {
  const char* expected = R"({
  "selected_model": "LargeV3Turbo",
  "selected_device": "USB Mikrofon ü",
  "hotkey": "Ctrl+Shift+Space",
  "recording_mode": "push_to_talk",
  "auto_paste": false,
  "active_provider": "openai",
  "active_processing_mode": "custom-email",
  "use_gpu": true,
  "asr_engine": "Parakeet",
  "parakeet_model": "TdtV3Int8",
  "parakeet_use_gpu": true,
  "replacements": [
    {
      "from": "teh",
      "to": "the"
    }
  ],
  "vocabulary": [
    "Tindlewick",
    "日本語"
  ],
  "custom_modes": [
    {
      "id": "custom-email",
      "name": "Email",
      "system_prompt": "Say \"hi\"\n\ttabbed\u0001"
    }
  ],
  "mode_hotkeys": {
    "clean-up": "Ctrl+Alt+C",
    "custom-email": "Ctrl+Alt+E"
  },
  "language": "de",
  "recent_languages": [
    "de",
    "en"
  ],
  "hide_pill_when_idle": true,
  "gpu_crash_count": 4294967295,
  "gpu_reprobe_v1_done": true,
  "live_typing": true,
  "paste_overrides": [],
  "beta_updates": true,
  "dismissed_update_version": null,
  "last_run_version": "0.1.0",
  "sound_cues": true,
  "voice_commands": false,
  "pill_idle_style": "orb"
})";
  EXPECT_EQ(write_settings_json(rich_record()).value(), expected);
}

TEST(SettingsFileLayout, WritesTheDefaults) {
  // An unset optional is written as null rather than left out, and empty containers stay on one
  // line. The recent languages are not empty by default: they hold "en".
  const char* expected = R"({
  "selected_model": "TinyEn",
  "selected_device": null,
  "hotkey": "Ctrl+Shift+Space",
  "recording_mode": "toggle",
  "auto_paste": true,
  "active_provider": "none",
  "active_processing_mode": "none",
  "use_gpu": true,
  "asr_engine": "Whisper",
  "parakeet_model": "TdtV3Int8",
  "parakeet_use_gpu": false,
  "replacements": [],
  "vocabulary": [],
  "custom_modes": [],
  "mode_hotkeys": {},
  "language": "en",
  "recent_languages": [
    "en"
  ],
  "hide_pill_when_idle": false,
  "gpu_crash_count": 0,
  "gpu_reprobe_v1_done": false,
  "live_typing": false,
  "paste_overrides": [],
  "beta_updates": false,
  "dismissed_update_version": null,
  "last_run_version": "",
  "sound_cues": false,
  "voice_commands": false,
  "pill_idle_style": "wordmark"
})";
  EXPECT_EQ(write_settings_json(AppSettings{}).value(), expected);
}

TEST(SettingsFileLayout, EqualRecordsWriteEqualBytesAndReadBackEqual) {
  AppSettings a = rich_record();
  AppSettings b;
  // Built in another order: the map's entries arrive reversed.
  b = rich_record();
  // emplace leaves an existing key alone, so without this clear the copied entries would stay and
  // nothing would have been inserted in another order.
  b.mode_hotkeys.clear();
  b.mode_hotkeys.emplace("clean-up", "Ctrl+Alt+C");
  b.mode_hotkeys.emplace("custom-email", "Ctrl+Alt+E");
  // The byte comparison below only means something if the two records are equal to begin with.
  ASSERT_EQ(a, b);
  const std::string text = write_settings_json(a).value();
  EXPECT_EQ(write_settings_json(b).value(), text);
  EXPECT_EQ(read_settings_text(text).value(), a);
}

TEST(SettingsFileLayout, RefusesToWriteTextThatIsNotUtf8) {
  AppSettings s;
  // The byte FF cannot occur in UTF-8. The writer has to return an error for it, not a text with
  // the byte dropped or replaced.
  s.hotkey = "Ctrl+\xFF";
  EXPECT_FALSE(write_settings_json(s).has_value());
}

// The two keys a read insists on. Both values equal the defaults, so a case that adds nothing of
// effect expects an untouched AppSettings.
const char* const kRequired = R"("selected_model": "TinyEn", "hotkey": "Ctrl+Shift+Space")";

// `more` is appended directly after the required keys, so it must bring its own leading comma. An
// empty `more` gives the smallest object that reads.
std::string with_required(const std::string& more) { return std::string("{") + kRequired + more + "}"; }

TEST(SettingsFileReading, AcceptsExactlyWhatTheFormatAllows) {
  // An empty `error` means the text must be accepted. A case that leaves out `expected` then
  // expects the defaults.
  struct Case {
    std::string name;
    std::string text;
    // Either an error that must start the reader's message...
    std::string error;
    // ...or the expected record.
    std::function<void(AppSettings&)> expected = [](AppSettings&) {};
  };
  // Repeated keys are judged by where they stand: an error for a field of the record or of a list
  // element, ignored for an unknown key, last one wins in the mode hotkey map. Numbers are judged
  // by how they are written as well as by range: 4294967295 passes, 4294967296 does not, and 1e3
  // is refused as floating point although it equals 1000.
  const Case cases[] = {
      {"only the two required keys", R"({"selected_model": "Base", "hotkey": "Alt+D"})", "",
       [](AppSettings& s) {
         // Neither value is a default, which shows that the required keys are really taken over.
         s.selected_model = WhisperModelType::Base;
         s.hotkey = "Alt+D";
       }},
      {"a null device is the system default", with_required(R"(, "selected_device": null)"), ""},
      {"a device by name", with_required(R"(, "selected_device": "Mic")"), "",
       [](AppSettings& s) { s.selected_device = "Mic"; }},
      {"largest crash count", with_required(R"(, "gpu_crash_count": 4294967295)"), "",
       [](AppSettings& s) { s.gpu_crash_count = 4294967295u; }},
      {"negative crash count", with_required(R"(, "gpu_crash_count": -1)"), "invalid value: integer `-1`"},
      {"fractional crash count", with_required(R"(, "gpu_crash_count": 1.5)"),
       "invalid type: floating point `1.5`"},
      {"crash count with an exponent", with_required(R"(, "gpu_crash_count": 1e3)"),
       "invalid type: floating point"},
      {"crash count too large", with_required(R"(, "gpu_crash_count": 4294967296)"),
       "invalid value: integer `4294967296`"},
      {"a recording mode outside the setter's words is kept", with_required(R"(, "recording_mode": "hold")"),
       "", [](AppSettings& s) { s.recording_mode = "hold"; }},
      {"an unknown key holding anything is skipped",
       with_required(R"(, "future": {"a": [[1, {"b": null}], []]}, "Language": 5)"), ""},
      {"white space of the four kinds around tokens",
       "\r\n\t{ \"selected_model\"\t:\r\n\"TinyEn\" ,\"hotkey\":\"X\" }\n\t ", "",
       [](AppSettings& s) { s.hotkey = "X"; }},
      {"a known key twice", with_required(R"(, "use_gpu": true, "use_gpu": false)"),
       "duplicate field `use_gpu`"},
      {"an unknown key twice is no error", with_required(R"(, "future": 1, "future": 2)"), ""},
      {"a mode hotkey twice keeps the last", with_required(R"(, "mode_hotkeys": {"m": "A", "m": "B"})"), "",
       [](AppSettings& s) {
         // "A" is gone without an error, because the keys of this map are data and not fields.
         s.mode_hotkeys = {{"m", "B"}};
       }},
      {"a field of a record twice",
       with_required(R"(, "replacements": [{"from": "a", "from": "b", "to": "c"}])"),
       "duplicate field `from`"},
      {"missing hotkey", R"({"selected_model": "TinyEn"})", "missing field `hotkey`"},
      {"missing model", R"({"hotkey": "X"})", "missing field `selected_model`"},
      {"keys are case-sensitive", R"({"selected_model": "TinyEn", "Hotkey": "X"})", "missing field `hotkey`"},
      {"text after the closing brace", with_required("") + " x", "syntax error"},
      {"a second object after the first", with_required("") + "{}", "syntax error"},
      {"a no-break space between tokens", std::string("{\xC2\xA0") + kRequired + "}", "syntax error"},
      {"a top level that is not an object", "[]", "invalid type: sequence, expected struct AppSettings"},
      {"a model name in the wrong case", R"({"selected_model": "tinyEn", "hotkey": "X"})",
       "unknown variant `tinyEn`, expected one of `Tiny`, `TinyEn`"},
      {"an engine by a wrong name", with_required(R"(, "asr_engine": "parakeet")"),
       "unknown variant `parakeet`, expected `Whisper` or `Parakeet`"},
      {"a boolean as text", with_required(R"(, "use_gpu": "true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"a record missing a field", with_required(R"(, "custom_modes": [{"id": "custom-a", "name": "A"}])"),
       "missing field `system_prompt`"},
      {"a vocabulary word that is a number", with_required(R"(, "vocabulary": ["a", 5])"),
       "invalid type: integer `5`, expected a string"},
      {"a mode hotkey that is not text", with_required(R"(, "mode_hotkeys": {"m": true})"),
       "invalid type: boolean `true`, expected a string"},
      {"cut off in the middle", R"({"selected_model": "TinyEn", "hot)", "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_settings_text(c.text);
    if (c.error.empty()) {
      // A failed ASSERT leaves the whole test, so the cases after it do not run. The trace names
      // the case that stopped it.
      ASSERT_TRUE(read.has_value()) << read.error();
      AppSettings expected;
      c.expected(expected);
      EXPECT_EQ(*read, expected);
    } else {
      ASSERT_FALSE(read.has_value());
      // rfind from position 0 can match only at the very start, so this is a prefix test. The rest
      // of the message is left open.
      EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
      EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
    }
  }
}

// Skipped keys are not carried along in the record: loading a file and saving it again drops them.
TEST(SettingsFileReading, AnUnknownKeyDoesNotReachTheFileAgain) {
  const auto read = read_settings_text(with_required(R"(, "future": {"a": [[1], []]})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(write_settings_json(*read).value().find("future"), std::string::npos);
}

TEST(SettingsFileReading, SaysWhereTheReadingStopped) {
  // A missing field is reported at the closing brace, which is column 2 of "{}".
  EXPECT_EQ(read_settings_text("{}").error(), "missing field `selected_model` at line 1 column 2");
  EXPECT_EQ(read_settings_text("{\n  \"hotkey\": \"X\"\n}\n").error(),
            "missing field `selected_model` at line 3 column 1");
  // For text that just ends, only the line is pinned and the column is left open.
  const auto cut = read_settings_text("{\n  \"hotkey\": ");
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(cut.error().find(" at line 2 column "), std::string::npos) << cut.error();
}

// Unlike a full read, recovery accepts an object without the required keys. A missing key takes
// its default and is not listed; only a known key with an unacceptable value counts as reset.
TEST(SettingsRecovery, KeepsEveryKeyThatReadsOnItsOwnAndResetsTheOthers) {
  struct Case {
    std::string name;
    std::string object;
    // Compared as a sequence: names come in byte order, not in file order. In the last case
    // voice_commands stands first in the text and last in this list.
    std::vector<std::string> reset;
    std::function<void(AppSettings&)> expected = [](AppSettings&) {};
  };
  const Case cases[] = {
      {"an empty object", "{}", {}},
      {"a wrong type for hotkey and for use_gpu",
       R"({"selected_model": "Small", "hotkey": true, "use_gpu": "x", "language": "fr", "vocabulary": ["a"]})",
       {"hotkey", "use_gpu"},
       [](AppSettings& s) {
         // The good keys lie before, between and after the bad ones, so recovery must go on past a
         // failure.
         s.selected_model = WhisperModelType::Small;
         s.language = "fr";
         s.vocabulary = {"a"};
       }},
      {"no hotkey, otherwise valid",
       R"({"selected_model": "Base", "live_typing": true})",
       {},
       [](AppSettings& s) {
         // The default hotkey is used without being reported, since there was no value to reject.
         s.selected_model = WhisperModelType::Base;
         s.live_typing = true;
       }},
      {"unknown keys are never reset",
       R"({"zzz": {"deep": [1]}, "AAA": 1, "sound_cues": 3})",
       {"sound_cues"}},
      {"one bad element resets the whole list",
       R"({"replacements": [{"from": "a", "to": "b"}, {"from": "c"}], "custom_modes": 1})",
       {"custom_modes", "replacements"}},
      {"every record key unacceptable, in byte order",
       R"({"voice_commands": 0, "asr_engine": "x", "gpu_crash_count": -4, "selected_device": 7})",
       {"asr_engine", "gpu_crash_count", "selected_device", "voice_commands"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recovery works on an already parsed value, so the case texts must be valid JSON: parse
    // throws on anything else.
    const auto recovered = recover_settings(nlohmann::json::parse(c.object));
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    EXPECT_EQ(recovered->reset, c.reset);
    AppSettings expected;
    c.expected(expected);
    EXPECT_EQ(recovered->settings, expected);
  }
}

}  // namespace
}  // namespace tindlewick::settings
