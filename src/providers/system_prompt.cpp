#include "providers/system_prompt.h"

#include <fmt/format.h>

#include "providers/builtin_modes.h"
#include "providers/languages.h"

namespace tindlewick::providers {
namespace {

// The stored prompt of the first custom mode with this id, in stored order.
std::optional<std::string> custom_mode_prompt(const state::AppState& state, std::string_view mode) {
  return state.app_settings.with([&](const settings::AppSettings& s) -> std::optional<std::string> {
    for (const auto& custom : s.custom_modes)
      if (custom.id == mode) return custom.system_prompt;
    return std::nullopt;
  });
}

bool is_custom_mode(const state::AppState& state, std::string_view mode) {
  return state.app_settings.with([&](const settings::AppSettings& s) {
    for (const auto& custom : s.custom_modes)
      if (custom.id == mode) return true;
    return false;
  });
}

}  // namespace

std::string language_sentence_for(std::string_view language_name) {
  return fmt::format(
      "The user is dictating in {0}. Respond in the same language as the input text ({0}). Do not "
      "translate or switch languages. ",
      language_name);
}

std::string language_sentence(std::string_view code) {
  if (code == "en") return {};
  if (auto name = prompt_language_name(code)) return language_sentence_for(*name);
  return std::string(kUnknownLanguageSentence);
}

std::string get_system_prompt(const state::AppState& state, std::string_view mode,
                              const std::optional<std::string>& language) {
  const std::string code =
      language ? *language
               : state.app_settings.with([](const settings::AppSettings& s) { return s.language; });
  const std::string sentence = language_sentence(code);

  std::string prompt;
  if (auto text = builtin_mode_text(mode)) {
    prompt = sentence + std::string(*text);
  } else if (auto custom = custom_mode_prompt(state, mode)) {
    prompt = std::move(*custom);
  } else {
    prompt = sentence + std::string(*builtin_mode_text(kFallbackMode));
  }

  // Looked up again rather than remembered from above, so a mode that stops
  // being custom between the two reads still gets the guard.
  if (!is_custom_mode(state, mode)) prompt += kGuardSentence;
  return prompt;
}

}  // namespace tindlewick::providers
