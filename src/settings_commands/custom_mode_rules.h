#pragma once
// The rules for user-defined processing modes: which names and prompts are
// accepted and how a new mode's identifier is made. Pure; any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value_types.h"

namespace tindlewick::settings_commands {

inline constexpr std::size_t kMaxCustomModes = 100;
// Counted in UTF-8 bytes, although the message speaks of characters.
inline constexpr std::size_t kMaxSystemPromptBytes = 2000;

struct ModeTexts {
  std::string name;
  std::string system_prompt;
};

// Trims both texts of Unicode white space and checks, in this order: name
// not empty ("Mode name cannot be empty"), prompt not empty ("System prompt
// cannot be empty"), prompt at most 2,000 bytes ("System prompt must be 2000
// characters or fewer"). Failures are Settings errors.
Result<ModeTexts> validate_mode_texts(std::string_view name, std::string_view system_prompt);

// The slug of a mode name: the whole name lower-cased with the full Unicode
// mapping, every character that is neither alphabetic nor numeric replaced by
// a hyphen, runs of hyphens collapsed and hyphens at both ends dropped. May
// be empty.
std::string mode_slug(std::string_view name);

// "custom-" + slug, or, when a mode already has that identifier, the first
// of "custom-<slug>-2", "-3", ... that none has.
std::string choose_mode_id(std::string_view name, std::span<const CustomMode> existing);

}  // namespace tindlewick::settings_commands
