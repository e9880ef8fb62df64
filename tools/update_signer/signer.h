#pragma once
// Signing update archives the way the updater checks them (minisign's
// formats over libsodium): key pairs, the public-key text the build takes
// (TINDLEWICK_UPDATE_PUBKEY), and signature files as the manifest carries
// them. Used by the tindlewick-update-signer program and by the tests, which
// make a fresh key pair per run. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::update_signer {

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
};

// A new random key pair with a random key id.
SigningKey generate_key();

// Standard base64 of `bytes`.
std::string to_base64(std::string_view bytes);

// The two-line minisign public-key file of `key`.
std::string public_key_file(const SigningKey& key);
// Its base64: the value of the build option TINDLEWICK_UPDATE_PUBKEY.
std::string public_key_setting(const SigningKey& key);

// The trusted comment of an update archive's signature, in minisign's form
// with the version added: "timestamp:<unix seconds>\tfile:<file name>\t
// version:<version>" (one line, tab-separated). The updater installs an
// archive only when the manifest offers the version named here.
std::string trusted_comment(std::string_view version, std::string_view file_name, std::int64_t unix_seconds);

// The four-line minisign signature file of `message`: algorithm "Ed", or
// "ED" (over the BLAKE2b-512 hash) when `prehashed`.
std::string signature_file(const SigningKey& key, std::string_view message, std::string_view trusted_comment,
                           bool prehashed = false);

// The secret key as the signer program keeps it in a file (a comment line,
// then base64 of key id, public key and secret key), and back.
std::string secret_key_text(const SigningKey& key);
std::optional<SigningKey> read_secret_key_text(std::string_view text);

}  // namespace tindlewick::update_signer
