#pragma once
// The rules for the list settings: dictionary replacements, vocabulary terms,
// per-application paste overrides and the recent-language list. Pure; any
// thread. Length limits count UTF-8 bytes, although the messages speak of
// characters.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value_types.h"

namespace tindlewick::settings_commands {

inline constexpr std::size_t kMaxReplacements = 100;
inline constexpr std::size_t kMaxReplacementBytes = 100;
inline constexpr std::size_t kMaxVocabularyTerms = 100;
inline constexpr std::size_t kMaxVocabularyTermBytes = 100;
inline constexpr std::size_t kMaxRecentLanguages = 5;

// Settings errors, the count checked before any entry:
//   more than 100 rules: "Too many dictionary replacements (max 100)";
//   then the first rule, in order, whose `from` or `to` exceeds 100 bytes:
//   "Dictionary replacement strings must be 100 characters or fewer", or whose
//   `from` is empty or white space only: "Dictionary replacement text to find
//   cannot be empty" (such a rule would match between every two characters).
Result<void> validate_replacements(std::span<const DictionaryReplacement> replacements);

// Settings errors: more than 100 terms: "Too many vocabulary terms (max 100)";
// then the first term over 100 bytes: "Vocabulary terms must be 100
// characters or fewer".
Result<void> validate_vocabulary(std::span<const std::string> terms);

// Trims `exe` and `method` of Unicode white space and lower-cases their ASCII
// capitals (other characters stay); drops entries with an empty exe or a
// method other than "type" and "paste"; of entries with the same exe the last
// one wins and stands at its own place.
std::vector<PasteOverride> normalise_paste_overrides(std::span<const PasteOverride> overrides);

// Moves `language` to the front of the newest-first list, without repeats,
// keeping at most 5 entries.
void remember_language(std::vector<std::string>& recent, const std::string& language);

}  // namespace tindlewick::settings_commands
