#pragma once
// The one error type of the program. Fallible operations return
// Result<T> = std::expected<T, TindlewickError>; errors are values passed up by
// return and never thrown across module borders. A failed IPC command sends the
// error's display text to the web side as its rejection.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tindlewick {

class TindlewickError {
 public:
  enum class Kind {
    Audio,
    Whisper,
    Parakeet,
    ModelNotLoaded,
    ModelDownload,
    Recording,
    Paste,
    Hotkey,
    Io,
    Network,
    Auth,
    Cloud,
    Provider,
    Settings,
    Plain,
  };

  static TindlewickError audio(std::string message) { return {Kind::Audio, std::move(message)}; }
  static TindlewickError whisper(std::string message) { return {Kind::Whisper, std::move(message)}; }
  static TindlewickError parakeet(std::string message) { return {Kind::Parakeet, std::move(message)}; }
  static TindlewickError model_not_loaded() { return {Kind::ModelNotLoaded, {}}; }
  static TindlewickError model_download(std::string message) {
    return {Kind::ModelDownload, std::move(message)};
  }
  static TindlewickError recording(std::string message) { return {Kind::Recording, std::move(message)}; }
  static TindlewickError paste(std::string message) { return {Kind::Paste, std::move(message)}; }
  static TindlewickError hotkey(std::string message) { return {Kind::Hotkey, std::move(message)}; }
  static TindlewickError auth(std::string message) { return {Kind::Auth, std::move(message)}; }
  static TindlewickError cloud(std::string message) { return {Kind::Cloud, std::move(message)}; }
  static TindlewickError provider(std::string message) { return {Kind::Provider, std::move(message)}; }
  static TindlewickError settings(std::string message) { return {Kind::Settings, std::move(message)}; }

  // An I/O error made by the program itself: displays "IO error: <message>".
  static TindlewickError io(std::string message) { return {Kind::Io, std::move(message)}; }
  // An operating-system I/O error: displays "<description> (os error <n>)".
  static TindlewickError io_os(int os_error);
  // From a std::error_code of the system category (as std::filesystem reports).
  static TindlewickError io(const std::error_code& code);
  // The HTTP client's own description of a transport failure.
  static TindlewickError network(std::string description) { return {Kind::Network, std::move(description)}; }
  // A failure whose message is already the whole sentence a page shows:
  // displays the message as it is, without a kind's prefix (the IPC layer's
  // own refusals, the updater's install failure, the desktop plug-ins'
  // failures).
  static TindlewickError plain(std::string message) { return {Kind::Plain, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The payload text (empty for ModelNotLoaded).
  const std::string& message() const { return message_; }
  // The operating-system error number of an Io error made from one, else 0.
  int os_error() const { return os_error_; }

  // The display text, e.g. "Settings error: Invalid recording mode".
  std::string to_string() const;

  bool operator==(const TindlewickError&) const = default;

 private:
  TindlewickError(Kind kind, std::string message, int os_error = 0)
      : kind_(kind), message_(std::move(message)), os_error_(os_error) {}

  Kind kind_;
  std::string message_;
  int os_error_ = 0;
};

// Serialises as one JSON string: the display text.
void to_json(nlohmann::json& j, const TindlewickError& error);
void to_json(nlohmann::ordered_json& j, const TindlewickError& error);

template <typename T>
using Result = std::expected<T, TindlewickError>;

// Unwraps a Result or returns its error from the enclosing function:
//   auto path = TW_TRY(app_data_dir());
#define TW_TRY(...)                                                                 \
  ({                                                                                \
    auto&& tw_try_result_ = (__VA_ARGS__);                                          \
    if (!tw_try_result_) return std::unexpected(std::move(tw_try_result_).error()); \
    std::move(tw_try_result_).value();                                              \
  })

}  // namespace tindlewick
