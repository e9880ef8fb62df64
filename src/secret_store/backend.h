#pragma once
// The program's secrets (the linked account's token, the language-model API
// keys) live in the user's keyring, never in the settings file or any other
// plain file. A Backend holds the items of one service name; the caller names
// an item by its account name. Failures surface differently by design: reading
// never fails (a missing item and an unusable keyring both read as none),
// writing reports a text, removing is silent.
//
// The secret is UTF-8 text; a backend neither changes nor logs it, and its
// error texts never contain it.
//
// Thread-safety: every call may block (a keyring may be locked and the
// Secret Service may raise an unlock prompt), so call it off the UI thread.
// Implementations are safe to call from any thread and keep no state between
// calls.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::secret_store {

// The service name every item of the program belongs to (the same text as the
// data folder's name).
inline constexpr std::string_view kService = "com.tindlewick.app";

// Account names in use; a backend accepts any account name.
inline constexpr std::string_view kUserTokenAccount = "user_token";
inline constexpr std::string_view kOpenAiApiKeyAccount = "openai_api_key";
inline constexpr std::string_view kAnthropicApiKeyAccount = "anthropic_api_key";

class Backend {
 public:
  virtual ~Backend() = default;

  // The stored secret of `account`, or none when there is no item or it cannot
  // be read for any reason (nothing is logged).
  virtual std::optional<std::string> get(std::string_view account) = 0;

  // Stores `secret` for `account`, creating the item or replacing the secret of
  // an existing one. On failure returns the keyring's description of it.
  virtual std::expected<void, std::string> set(std::string_view account, std::string_view secret) = 0;

  // Deletes the item of `account`. A missing item and every failure are
  // ignored. (The operation is "delete"; that word is reserved in C++.)
  virtual void remove(std::string_view account) = 0;
};

}  // namespace tindlewick::secret_store
