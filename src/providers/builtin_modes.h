#pragma once
// The seven processing modes every installation has, each with the fixed
// English instruction that tells the language model how to rewrite a
// transcript. User-defined modes (CustomMode in the settings) bring their own
// instruction instead.

#include <array>
#include <optional>
#include <string_view>

namespace tindlewick::providers {

struct BuiltInMode {
  std::string_view id;
  // UTF-8, no trailing blank.
  std::string_view text;
};

// In the order the main window lists them.
extern const std::array<BuiltInMode, 7> kBuiltInModes;

// The instruction of the built-in mode `id` (compared byte for byte,
// case-sensitive), or nullopt for any other id. Pure; any thread.
std::optional<std::string_view> builtin_mode_text(std::string_view id);

}  // namespace tindlewick::providers
