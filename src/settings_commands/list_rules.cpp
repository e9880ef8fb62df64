/*
 * Checks or reshapes the list settings before they are stored, without locks or state of its own.
 * The two validators stop at the first broken rule and change nothing, while the paste overrides
 * are silently cleaned instead of refused. The recent-language list is edited in place, so its
 * caller must hold whatever lock guards it.
 */
#include "settings_commands/list_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/unicode_text.h"

namespace tindlewick::settings_commands {
namespace {

std::string trim_and_lower_ascii(std::string_view text) {
  std::string out(trim_unicode_space(text));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<void> validate_replacements(std::span<const DictionaryReplacement> replacements) {
  if (replacements.size() > kMaxReplacements)
    return std::unexpected(TindlewickError::settings(
        fmt::format("Too many dictionary replacements (max {})", kMaxReplacements)));
  for (const auto& rule : replacements) {
    // The untrimmed size counts, and exactly 100 bytes pass. Example: 51 letters "é" take 102
    // bytes in UTF-8 and are refused. An empty `to` is allowed.
    if (rule.from.size() > kMaxReplacementBytes || rule.to.size() > kMaxReplacementBytes)
      return std::unexpected(TindlewickError::settings(fmt::format(
          "Dictionary replacement strings must be {} characters or fewer", kMaxReplacementBytes)));
    if (trim_unicode_space(rule.from).empty())
      return std::unexpected(
          TindlewickError::settings("Dictionary replacement text to find cannot be empty"));
  }
  return {};
}

Result<void> validate_vocabulary(std::span<const std::string> terms) {
  if (terms.size() > kMaxVocabularyTerms)
    return std::unexpected(
        TindlewickError::settings(fmt::format("Too many vocabulary terms (max {})", kMaxVocabularyTerms)));
  for (const auto& term : terms)
    if (term.size() > kMaxVocabularyTermBytes)
      return std::unexpected(TindlewickError::settings(
          fmt::format("Vocabulary terms must be {} characters or fewer", kMaxVocabularyTermBytes)));
  return {};
}

std::vector<PasteOverride> normalise_paste_overrides(std::span<const PasteOverride> overrides) {
  std::vector<PasteOverride> kept;
  for (const auto& entry : overrides) {
    PasteOverride normal{trim_and_lower_ascii(entry.exe), trim_and_lower_ascii(entry.method)};
    if (normal.exe.empty() || (normal.method != "type" && normal.method != "paste")) continue;
    // Only a valid entry displaces an earlier one. Example: "a.exe" type, "b.exe" paste, " A.EXE "
    // paste gives b.exe paste, a.exe paste; had the last method been unknown, a.exe would have
    // kept type.
    std::erase_if(kept, [&](const PasteOverride& earlier) { return earlier.exe == normal.exe; });
    kept.push_back(std::move(normal));
  }
  return kept;
}

void remember_language(std::vector<std::string>& recent, const std::string& language) {
  // Codes are compared exactly, so "EN" and "en" count as two entries. Example: adding es to de,
  // fr, es gives es, de, fr; adding a sixth code drops the oldest.
  std::erase(recent, language);
  recent.insert(recent.begin(), language);
  if (recent.size() > kMaxRecentLanguages) recent.resize(kMaxRecentLanguages);
}

}  // namespace tindlewick::settings_commands
