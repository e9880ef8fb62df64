/*
 * Turns what a user typed for a mode into texts fit to store, and derives an identifier from the
 * name. A new mode passes through validation first, then choose_mode_id, which builds on
 * mode_slug.
 */
#include "settings_commands/custom_mode_rules.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "core/unicode_text.h"

namespace tindlewick::settings_commands {

Result<ModeTexts> validate_mode_texts(std::string_view name, std::string_view system_prompt) {
  ModeTexts texts{std::string(trim_unicode_space(name)), std::string(trim_unicode_space(system_prompt))};
  if (texts.name.empty()) return std::unexpected(TindlewickError::settings("Mode name cannot be empty"));
  if (texts.system_prompt.empty())
    return std::unexpected(TindlewickError::settings("System prompt cannot be empty"));
  // Measured after trimming, so outer white space is free: 1,000 two-byte letters make 2,000 bytes
  // and pass, 1,001 fail.
  if (texts.system_prompt.size() > kMaxSystemPromptBytes)
    return std::unexpected(TindlewickError::settings(
        fmt::format("System prompt must be {} characters or fewer", kMaxSystemPromptBytes)));
  return texts;
}

std::string mode_slug(std::string_view name) {
  // Lower-casing the whole string (not character by character) lets a final
  // capital sigma become the final small sigma.
  icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  lower.toLower(icu::Locale::getRoot());

  std::string slug;
  // A hyphen is owed here and written only before a later letter or digit: "C++ Notes!" gives
  // "c-notes", its final "!" leaving nothing.
  bool pending_hyphen = false;
  for (int32_t i = 0; i < lower.length();) {
    UChar32 c = lower.char32At(i);
    // Steps over both halves of a surrogate pair.
    i += U16_LENGTH(c);
    if (!is_unicode_alphanumeric(c)) {
      pending_hyphen = true;
      continue;
    }
    if (pending_hyphen && !slug.empty()) slug += '-';
    pending_hyphen = false;
    icu::UnicodeString(c).toUTF8String(slug);
  }
  return slug;
}

std::string choose_mode_id(std::string_view name, std::span<const CustomMode> existing) {
  const std::string base = "custom-" + mode_slug(name);
  auto taken = [&](const std::string& id) {
    return std::ranges::any_of(existing, [&](const CustomMode& mode) { return mode.id == id; });
  };
  std::string candidate = base;
  // With "custom-notes" and "custom-notes-2" taken, the result is "custom-notes-3". An empty slug
  // starts from "custom-".
  for (std::uint32_t n = 2; taken(candidate); ++n) candidate = fmt::format("{}-{}", base, n);
  return candidate;
}

}  // namespace tindlewick::settings_commands
