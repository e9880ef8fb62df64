/*
 * Makes Io errors from system codes and turns errors into text. The message is stored without its
 * kind's prefix, which to_string adds on each call, and the JSON form is that same text as a plain
 * string.
 */
#include "core/error.h"

#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

namespace tindlewick {

TindlewickError TindlewickError::io_os(int os_error) {
  // Code 2 on Linux reads "No such file or directory (os error 2)" in the C locale; the number is
  // also kept on its own beside the text.
  return {Kind::Io, fmt::format("{} (os error {})", std::strerror(os_error), os_error), os_error};
}

TindlewickError TindlewickError::io(const std::error_code& code) {
  // In these two categories the value is an errno number here. Others number their errors in their
  // own way, so only their message is kept.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return io_os(code.value());
  }
  return io(code.message());
}

std::string TindlewickError::to_string() const {
  switch (kind_) {
    case Kind::Audio:
      return "Audio error: " + message_;
    case Kind::Whisper:
      return "Whisper error: " + message_;
    case Kind::Parakeet:
      return "Parakeet error: " + message_;
    // This kind has a fixed text; a stored message would not be shown.
    case Kind::ModelNotLoaded:
      return "Model not loaded";
    case Kind::ModelDownload:
      return "Model download failed: " + message_;
    case Kind::Recording:
      return "Recording error: " + message_;
    case Kind::Paste:
      return "Paste error: " + message_;
    case Kind::Hotkey:
      return "Hotkey error: " + message_;
    case Kind::Io:
      return "IO error: " + message_;
    case Kind::Network:
      return "Network error: " + message_;
    case Kind::Auth:
      return "Auth error: " + message_;
    case Kind::Cloud:
      return "Cloud error: " + message_;
    case Kind::Provider:
      return "Provider error: " + message_;
    case Kind::Settings:
      return "Settings error: " + message_;
    case Kind::Plain:
      return message_;
  }
  // Reached only if `kind_` holds none of the values listed above.
  return message_;
}

// Plain and ordered JSON are different types, so each has its own overload.
void to_json(nlohmann::json& j, const TindlewickError& error) { j = error.to_string(); }
void to_json(nlohmann::ordered_json& j, const TindlewickError& error) { j = error.to_string(); }

}  // namespace tindlewick
