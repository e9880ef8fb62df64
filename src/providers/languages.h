#pragma once
// The dictation languages other than English that a rewrite prompt names:
// each Whisper language code with the English name the language sentence
// inserts ("de" -> "German").

#include <array>
#include <optional>
#include <string_view>

namespace tindlewick::providers {

struct PromptLanguage {
  std::string_view code;
  std::string_view name;
};

// 99 rows, sorted by name.
extern const std::array<PromptLanguage, 99> kPromptLanguages;

// The English name of `code` (compared byte for byte, case-sensitive), or
// nullopt for a code outside the table ("en", "auto", "", "DE", ...). Pure.
std::optional<std::string_view> prompt_language_name(std::string_view code);

}  // namespace tindlewick::providers
