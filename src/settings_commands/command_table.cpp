/*
 * Binds command names to functions of the settings_commands headers and returns them as one list.
 * The readers at the top turn JSON arguments into C++ values, and the lambdas in the list take
 * those values and pass them on together with the services. Two local helpers append the commands
 * of the commonest shapes, plain getters and on/off setters; the rest are appended one by one.
 * Nothing is locked, changed or saved while the list is built: that happens in the bound functions
 * once a command is called.
 */
#include "settings_commands/command_table.h"

#include "core/json_read.h"
#include "settings_commands/custom_modes.h"
#include "settings_commands/hotkey_settings.h"
#include "settings_commands/list_settings.h"
#include "settings_commands/plain_settings.h"

namespace tindlewick::settings_commands {
namespace {

using ipc::make_command;
using ipc::optional;
using ipc::required;
using nlohmann::json;

// Wrapping each reader in a lambda makes it a single object that can be handed to required,
// optional or read_sequence.
auto read_bool = [](const json& v) { return json_read::read_bool(v); };
auto read_string = [](const json& v) { return json_read::read_string(v); };
// The inner read_string needs no capture because it lives at namespace scope, but it has to be
// defined above this line.
auto read_strings = [](const json& v) { return json_read::read_sequence(v, read_string); };
// The sequence reader is given a reader for one element, so the rules for a single replacement
// stay in read_dictionary_replacement.
auto read_replacements = [](const json& v) {
  return json_read::read_sequence(v, [](const json& e) { return read_dictionary_replacement(e); });
};
auto read_overrides = [](const json& v) {
  return json_read::read_sequence(v, [](const json& e) { return read_paste_override(e); });
};

}  // namespace

// The commands keep a reference to the caller's object behind `s`, not a copy, so they see the
// services as they are at the time of a call.
std::vector<ipc::Command> settings_commands(SettingsCommandServices& s) {
  std::vector<ipc::Command> c;
  // The outer lambda may capture everything by reference because it is used only while this
  // function runs. The inner one outlives it, so it copies `get`, a parameter that is gone once
  // the helper returns.
  auto getter = [&](const char* name, auto get) {
    c.push_back(make_command(name, [&s, get] { return get(s); }));
  };
  // Commands added here share the argument key "enabled"; a setter with another key or type has to
  // be written out in full. As in getter, `set` is copied into the stored lambda.
  auto bool_setter = [&](const char* name, auto set) {
    c.push_back(make_command(
        name, [&s, set](bool enabled) { return set(s, enabled); }, required("enabled", read_bool)));
  };

  // Plain settings.
  getter("get_use_gpu", get_use_gpu);
  getter("get_parakeet_use_gpu", get_parakeet_use_gpu);
  getter("get_auto_paste", get_auto_paste);
  getter("get_sound_cues", get_sound_cues);
  getter("get_live_typing", get_live_typing);
  getter("get_beta_updates", get_beta_updates);
  getter("get_voice_commands", get_voice_commands);
  getter("get_hide_pill_when_idle", get_hide_pill_when_idle);
  getter("get_recording_mode", get_recording_mode);
  getter("get_pill_idle_style", get_pill_idle_style);
  getter("get_voice_enabled", get_voice_enabled);
  getter("get_gpu_status", get_gpu_status);
  // The compiler cannot tell whether a name and its function belong together, since these setters
  // are all called with the services and a bool. A line with a mismatched pair would still build
  // and change the wrong setting.
  bool_setter("set_use_gpu", set_use_gpu);
  bool_setter("set_parakeet_use_gpu", set_parakeet_use_gpu);
  bool_setter("set_auto_paste", set_auto_paste);
  bool_setter("set_live_typing", set_live_typing);
  bool_setter("set_voice_commands", set_voice_commands);
  bool_setter("set_sound_cues", set_sound_cues);
  bool_setter("set_hide_pill_when_idle", set_hide_pill_when_idle);
  bool_setter("set_beta_updates", set_beta_updates);
  bool_setter("set_voice_enabled", set_voice_enabled);
  // The table settles only the argument's type; what to make of the text itself is left to
  // set_recording_mode.
  c.push_back(make_command(
      "set_recording_mode", [&s](std::string mode) { return set_recording_mode(s, mode); },
      required("mode", read_string)));
  c.push_back(make_command(
      "set_pill_idle_style", [&s](std::string style) { return set_pill_idle_style(s, style); },
      required("style", read_string)));

  // Processing modes and their selection.
  getter("get_custom_modes", get_custom_modes);
  // The readers stand in the order of the lambda's parameters. Both arguments are strings, so
  // exchanging the two would still compile and mix up name and prompt.
  c.push_back(make_command(
      "add_custom_mode",
      [&s](std::string name, std::string prompt) { return add_custom_mode(s, name, prompt); },
      required("name", read_string), required("systemPrompt", read_string)));
  // Three strings in a row: id, name, prompt. Keep this order the same in the parameters, the call
  // and the readers.
  c.push_back(make_command(
      "update_custom_mode",
      [&s](std::string id, std::string name, std::string prompt) {
        return update_custom_mode(s, id, name, prompt);
      },
      required("id", read_string), required("name", read_string), required("systemPrompt", read_string)));
  c.push_back(make_command(
      "delete_custom_mode", [&s](std::string id) { return delete_custom_mode(s, id); },
      required("id", read_string)));
  getter("get_active_provider", get_active_provider);
  c.push_back(make_command(
      "set_active_provider", [&s](std::string provider) { return set_active_provider(s, provider); },
      required("provider", read_string)));
  getter("get_processing_mode", get_processing_mode);
  c.push_back(make_command(
      "set_processing_mode", [&s](std::string mode) { return set_processing_mode(s, mode); },
      required("mode", read_string)));

  // Lists, language and microphone.
  getter("get_dictionary_replacements", get_dictionary_replacements);
  // The list is taken by value and moved on, so the rules read from the call are not copied again
  // on their way to the setter.
  c.push_back(make_command(
      "set_dictionary_replacements",
      [&s](std::vector<DictionaryReplacement> rules) {
        return set_dictionary_replacements(s, std::move(rules));
      },
      required("replacements", read_replacements)));
  getter("get_dictionary_vocabulary", get_dictionary_vocabulary);
  c.push_back(make_command(
      "set_dictionary_vocabulary",
      [&s](std::vector<std::string> terms) { return set_dictionary_vocabulary(s, std::move(terms)); },
      required("vocabulary", read_strings)));
  getter("get_paste_overrides", get_paste_overrides);
  c.push_back(make_command(
      "set_paste_overrides",
      [&s](std::vector<PasteOverride> overrides) { return set_paste_overrides(s, overrides); },
      required("overrides", read_overrides)));
  getter("get_language", get_language);
  c.push_back(make_command(
      "set_language", [&s](std::string language) { return set_language(s, language); },
      required("language", read_string)));
  // Has no setter in this table; the window can only read this list.
  getter("get_recent_languages", get_recent_languages);
  getter("get_selected_audio_device", get_selected_audio_device);
  // The name is an optional text, so a call without a device is a valid request, and the empty
  // optional is passed on as it is.
  c.push_back(make_command(
      "set_selected_audio_device",
      [&s](std::optional<std::string> name) { return set_selected_audio_device(s, std::move(name)); },
      optional("deviceName", read_string)));

  // Hotkeys.
  getter("get_hotkey", get_hotkey);
  c.push_back(make_command(
      "set_hotkey", [&s](std::string hotkey) { return set_hotkey(s, hotkey); },
      required("hotkey", read_string)));
  c.push_back(make_command(
      "probe_hotkey", [&s](std::string hotkey) { return probe_hotkey(s, hotkey); },
      required("hotkey", read_string)));
  getter("get_hotkey_failure", get_hotkey_failure);
  getter("get_mode_hotkeys", get_mode_hotkeys);
  // Only the mode is compulsory. The hotkey may be empty, and set_mode_hotkey receives that
  // emptiness instead of an empty string.
  c.push_back(make_command(
      "set_mode_hotkey",
      [&s](std::string mode_id, std::optional<std::string> hotkey) {
        return set_mode_hotkey(s, mode_id, hotkey);
      },
      required("modeId", read_string), optional("hotkey", read_string)));
  return c;
}

}  // namespace tindlewick::settings_commands
