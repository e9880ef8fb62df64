#pragma once
// UTF-8 checks and lossy conversions of bytes that may not be UTF-8 (file
// names, text from whisper.cpp, environment variables). Pure; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace tindlewick {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The path's bytes as UTF-8 text, lossily (for log lines and replies).
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace tindlewick
