/*
 * Holds the expected list of the program's commands and compares the commands actually registered
 * with it. The list is built once, on first use, and then shared read-only by the lookup and the
 * comparison. The comparison walks the registered commands first, looking each one up by name, and
 * then walks the list for names it has not met, so differences in both directions are found. It
 * returns its findings as text and leaves the reaction to the caller.
 */
#include "web_host/command_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace tindlewick::web_host {
namespace {

using ipc::ArgKey;
using ipc::RunsOn;
// Short forms for the rows below; the comparison reports a command registered for the other of the
// two places.
constexpr RunsOn M = RunsOn::Main;
constexpr RunsOn R = RunsOn::Runtime;

// A key made with req must be in the call, one made with opt may be left out. The difference is
// part of the comparison, so changing a handler's key from one to the other means changing its row
// too.
ArgKey req(const char* key) { return ArgKey{key, false}; }
ArgKey opt(const char* key) { return ArgKey{key, true}; }

// A row gives the command's name, where it runs, its argument keys and the area it belongs to.
// Names must be unique, since the lookup stops at the first match and a second row would never be
// compared. The place matters for calls that block: check_for_updates and install_update are
// marked R because updater.h describes both the check and the install as blocking, while
// dismiss_update, which it allows on the main loop, is marked M.
std::vector<CommandSpec> build_specs() {
  return {
      // Core services: settings, hotkeys, lists, packaging.
      {"get_hotkey", M, {}, "settings"},
      {"set_hotkey", M, {req("hotkey")}, "settings"},
      {"probe_hotkey", M, {req("hotkey")}, "settings"},
      {"get_hotkey_failure", M, {}, "settings"},
      {"get_mode_hotkeys", M, {}, "settings"},
      {"set_mode_hotkey", M, {req("modeId"), opt("hotkey")}, "settings"},
      {"get_language", M, {}, "settings"},
      {"set_language", M, {req("language")}, "settings"},
      {"get_recent_languages", M, {}, "settings"},
      {"get_recording_mode", M, {}, "settings"},
      {"set_recording_mode", M, {req("mode")}, "settings"},
      {"get_voice_enabled", M, {}, "settings"},
      {"set_voice_enabled", M, {req("enabled")}, "settings"},
      {"get_auto_paste", M, {}, "settings"},
      {"set_auto_paste", M, {req("enabled")}, "settings"},
      {"get_live_typing", M, {}, "settings"},
      {"set_live_typing", M, {req("enabled")}, "settings"},
      {"get_voice_commands", M, {}, "settings"},
      {"set_voice_commands", M, {req("enabled")}, "settings"},
      {"get_sound_cues", M, {}, "settings"},
      {"set_sound_cues", M, {req("enabled")}, "settings"},
      {"get_hide_pill_when_idle", M, {}, "settings"},
      {"set_hide_pill_when_idle", M, {req("enabled")}, "settings"},
      {"get_pill_idle_style", M, {}, "settings"},
      {"set_pill_idle_style", M, {req("style")}, "settings"},
      {"get_use_gpu", M, {}, "settings"},
      {"set_use_gpu", M, {req("enabled")}, "settings"},
      {"get_parakeet_use_gpu", M, {}, "settings"},
      {"set_parakeet_use_gpu", M, {req("enabled")}, "settings"},
      {"get_gpu_status", M, {}, "settings"},
      {"get_gpu_vendor", M, {}, "packaging"},
      {"get_beta_updates", M, {}, "settings"},
      {"set_beta_updates", M, {req("enabled")}, "settings"},
      {"get_selected_audio_device", M, {}, "settings"},
      {"set_selected_audio_device", M, {opt("deviceName")}, "settings"},
      {"get_active_provider", M, {}, "settings"},
      {"set_active_provider", M, {req("provider")}, "settings"},
      {"get_processing_mode", M, {}, "settings"},
      {"set_processing_mode", M, {req("mode")}, "settings"},
      {"get_custom_modes", M, {}, "settings"},
      {"add_custom_mode", M, {req("name"), req("systemPrompt")}, "settings"},
      {"update_custom_mode", M, {req("id"), req("name"), req("systemPrompt")}, "settings"},
      {"delete_custom_mode", M, {req("id")}, "settings"},
      {"get_dictionary_replacements", M, {}, "settings"},
      {"set_dictionary_replacements", M, {req("replacements")}, "settings"},
      {"get_dictionary_vocabulary", M, {}, "settings"},
      {"set_dictionary_vocabulary", M, {req("vocabulary")}, "settings"},
      {"get_paste_overrides", M, {}, "settings"},
      {"set_paste_overrides", M, {req("overrides")}, "settings"},
      {"open_audio_settings", R, {}, "packaging"},
      {"get_store_autostart", R, {}, "packaging"},
      {"set_store_autostart", R, {req("enabled")}, "packaging"},
      // Speech input.
      {"start_recording", M, {}, "audio"},
      {"stop_recording", M, {}, "audio"},
      {"get_audio_devices", M, {}, "audio"},
      {"get_available_models", M, {}, "whisper"},
      {"set_whisper_model", M, {req("modelType")}, "whisper"},
      {"get_current_model", M, {}, "whisper"},
      {"delete_model", M, {req("modelType")}, "whisper"},
      {"get_whisper_cpu_supported", M, {}, "whisper"},
      {"get_available_parakeet_models", M, {}, "parakeet"},
      {"delete_parakeet_model", M, {req("modelKind")}, "parakeet"},
      {"set_asr_engine", M, {req("kind")}, "parakeet"},
      {"get_asr_engine", M, {}, "parakeet"},
      {"download_model", R, {req("modelType")}, "whisper"},
      {"get_models_dir", R, {}, "whisper"},
      {"trigger_engine_preload", R, {}, "whisper"},
      {"download_parakeet_model", R, {req("modelKind")}, "parakeet"},
      {"trigger_parakeet_preload", R, {}, "parakeet"},
      // Dictation pipeline and delivery.
      {"register_hotkeys", M, {}, "hotkeys"},
      {"unregister_hotkeys", M, {}, "hotkeys"},
      {"check_accessibility_permission", M, {}, "native"},
      {"request_accessibility_permission", M, {}, "native"},
      {"run_test_transcription", R, {}, "hotkeys"},
      {"start_dictation", R, {}, "hotkeys"},
      {"run_pipeline", R, {}, "hotkeys"},
      {"get_dictation_status", M, {}, "hotkeys"},
      // Language-model providers and the account.
      {"set_provider_api_key", R, {req("provider"), req("apiKey")}, "providers"},
      {"get_provider_has_key", R, {req("provider")}, "providers"},
      {"delete_provider_api_key", R, {req("provider")}, "providers"},
      {"send_for_processing", R, {req("rawText"), req("mode"), req("llmProvider"), req("llmModel")}, "cloud"},
      {"get_modes", R, {}, "cloud"},
      {"submit_beta_feedback",
       R,
       {req("email"), req("name"), req("category"), req("subject"), req("description")},
       "cloud"},
      {"get_user_token_status", M, {}, "claim"},
      {"restore_user_token_from_keyring", R, {}, "claim"},
      {"get_signin_url", M, {opt("nonce")}, "claim"},
      {"sign_out", M, {}, "claim"},
      {"switch_account", R, {}, "claim"},
      {"disconnect_account", R, {}, "claim"},
      {"open_signin_browser", R, {opt("nonce")}, "claim"},
      {"poll_claim_by_nonce", R, {req("nonce")}, "claim"},
      {"claim_user_token", R, {opt("token"), opt("setupCode")}, "claim"},
      // The shell: pill and windows, updates, onboarding steps, its own two.
      {"show_main_view", M, {req("view")}, "pill"},
      {"set_pill_hit_rect", M, {req("x"), req("y"), req("w"), req("h")}, "pill"},
      {"pill_context_menu", M, {}, "pill"},
      {"set_pill_visible", M, {req("visible")}, "pill"},
      {"hide_to_tray", M, {}, "pill"},
      {"get_update_status", M, {}, "updater"},
      {"get_update_check_info", M, {}, "updater"},
      {"dismiss_update", M, {req("version")}, "updater"},
      {"take_post_update_notice", M, {}, "updater"},
      {"begin_update_install", M, {}, "updater"},
      {"check_for_updates", R, {req("force")}, "updater"},
      {"install_update", R, {}, "updater"},
      {"debug_update_check", R, {}, "updater"},
      {"log_onboarding_step", M, {req("step"), opt("details")}, "telemetry"},
      {"get_install_info", M, {}, "packaging"},
      {"get_gpu_crash_recovery", M, {}, "shell"},
  };
}

}  // namespace

std::span<const CommandSpec> command_specs() {
  // A function-local static is initialised once even when several threads arrive together. Nothing
  // changes the vector afterwards, so the returned span, and pointers into it, stay valid until
  // static objects are destroyed at exit.
  static const std::vector<CommandSpec> specs = build_specs();
  return specs;
}

// A linear search for the exact, case-sensitive name; null when there is no such row. The pointer
// refers to an element of the static vector, not to the local span, so the caller may keep it
// after the return but does not own it.
const CommandSpec* find_command_spec(std::string_view name) {
  const auto specs = command_specs();
  auto it = std::ranges::find(specs, name, &CommandSpec::name);
  return it == specs.end() ? nullptr : &*it;
}

// An empty result means that the registered commands and the table agree. One command can add
// several lines, for example a wrong place and wrong keys. Lines about registered commands come
// first, in the order of registration, followed by the missing ones in table order.
std::vector<std::string> command_table_mismatches(std::span<const ipc::Command> commands) {
  std::vector<std::string> out;
  // Counts registrations by name. The keys are views of the callers' command names, so those must
  // stay unchanged during the call.
  std::map<std::string_view, int> seen;
  // Writes keys the way the messages show them, with "?" after one that may be absent:
  // claim_user_token gives "[token?, setupCode?]", a command without arguments "[]".
  auto keys_text = [](const std::vector<ipc::ArgKey>& keys) {
    std::string text;
    for (const auto& k : keys) text += (text.empty() ? "" : ", ") + k.key + (k.may_be_absent ? "?" : "");
    return "[" + text + "]";
  };
  for (const auto& command : commands) {
    // Testing for exactly 2 reports a repeated name once, even if it is registered three times.
    // The repeated entry is still compared below, as its place or keys may differ from the first
    // one's.
    if (++seen[command.name] == 2) out.push_back(fmt::format("{} is registered twice", command.name));
    const CommandSpec* spec = find_command_spec(command.name);
    // Without a row there is nothing to compare with, and going on would dereference null. The
    // name stays in `seen`, which does no harm because the last loop asks only for names from the
    // table.
    if (spec == nullptr) {
      out.push_back(fmt::format("{} is not in the command table", command.name));
      continue;
    }
    // With get_modes registered for the main loop this gives "get_modes runs on the main loop
    // instead of the runtime".
    if (spec->runs_on != command.runs_on)
      out.push_back(fmt::format("{} runs on the {} instead of the {}", command.name,
                                command.runs_on == ipc::RunsOn::Main ? "main loop" : "runtime",
                                spec->runs_on == ipc::RunsOn::Main ? "main loop" : "runtime"));
    // The keys are compared in order, so the same keys listed in another order are reported as
    // well.
    if (spec->args != command.args)
      out.push_back(fmt::format("{} reads {} instead of {}", command.name, keys_text(command.args),
                                keys_text(spec->args)));
  }
  // Must follow the loop above, which fills `seen`. A command with a wrong place or wrong keys was
  // counted there and is not called missing; with no commands registered, every row is.
  for (const auto& spec : command_specs())
    if (!seen.contains(spec.name)) out.push_back(fmt::format("{} is missing", spec.name));
  return out;
}

}  // namespace tindlewick::web_host
