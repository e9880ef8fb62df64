/*
 * Makes Ed25519 key pairs with libsodium and writes keys and signatures as text in minisign's
 * layout. A key comes from generate_key or is read back from its secret text, then passes by
 * reference into the functions that format it or sign with it. Binary fields are joined in a fixed
 * order and encoded by to_base64, so the order and the lengths are the format. No state is kept
 * here apart from libsodium's own initialisation, which the functions that call the library ensure
 * first.
 */
#include "update_signer/signer.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace tindlewick::update_signer {
namespace {

// sodium_init gives 1 when the library is already initialised, so repeated calls are fine and only
// a negative result is an error.
void require_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Prints the last byte first, as minisign shows the id as a little-endian number: bytes 01 02 03
// 04 05 06 07 08 give 0807060504030201. The test i-- > 0 stops at zero without the unsigned index
// wrapping inside the loop.
std::string key_id_hex(const SigningKey& key) {
  std::string out;
  for (std::size_t i = key.key_id.size(); i-- > 0;) out += fmt::format("{:02X}", key.key_id[i]);
  return out;
}

// Takes the length from the array, so zero bytes inside a key do not cut it short.
std::string bytes_of(const auto& array) {
  return std::string(reinterpret_cast<const char*>(array.data()), array.size());
}

}  // namespace

SigningKey generate_key() {
  require_sodium();
  SigningKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  // The id is random, not derived from the key, so it has to be stored along with the pair.
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

std::string to_base64(std::string_view bytes) {
  require_sodium();
  // The length includes the terminating NUL: 3 bytes need 5 characters here and 4 after the
  // resize, and empty input needs 1 and ends empty.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The payload is 2 + 8 + 32 = 42 bytes, which is 56 base64 characters without padding.
std::string public_key_file(const SigningKey& key) {
  return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_hex(key),
                     to_base64("Ed" + bytes_of(key.key_id) + bytes_of(key.public_key)));
}

// Encoding the whole file again, its second line already base64, gives one line that fits in a
// build option.
std::string public_key_setting(const SigningKey& key) { return to_base64(public_key_file(key)); }

std::string trusted_comment(std::string_view version, std::string_view file_name, std::int64_t unix_seconds) {
  return fmt::format("timestamp:{}\tfile:{}\tversion:{}", unix_seconds, file_name, version);
}

// Makes two signatures: one over the message or its hash, and one that ties the trusted comment to
// the first.
std::string signature_file(const SigningKey& key, std::string_view message, std::string_view trusted_comment,
                           bool prehashed) {
  require_sodium();
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.secret_key.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.secret_key.data());
  }
  // The second signature covers the raw 64 bytes of the first and the comment text, without its
  // "trusted comment: " label or line break. Editing the comment or moving it to another signature
  // therefore fails verification.
  std::string global_message = bytes_of(signature) + std::string(trusted_comment);
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), key.secret_key.data());
  return fmt::format(
      "untrusted comment: signature from tindlewick-update-signer\n{}\ntrusted comment: {}\n{}\n",
      to_base64(std::string(prehashed ? "ED" : "Ed") + bytes_of(key.key_id) + bytes_of(signature)),
      trusted_comment, to_base64(bytes_of(global)));
}

std::string secret_key_text(const SigningKey& key) {
  return fmt::format("tindlewick update signing key {}\n{}\n", key_id_hex(key),
                     to_base64(bytes_of(key.key_id) + bytes_of(key.public_key) + bytes_of(key.secret_key)));
}

// The first line is skipped without being compared; the decoded length decides whether the text is
// a key.
std::optional<SigningKey> read_secret_key_text(std::string_view text) {
  require_sodium();
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  auto line = text.substr(newline + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Decoded base64 is never longer than its text, so the line's own length is room enough.
  std::string raw(line.size(), '\0');
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, a stray character anywhere in the line makes
  // decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != 8 + 32 + 64)
    return std::nullopt;
  SigningKey key;
  // The offsets repeat the order of secret_key_text: id at 0 to 7, public key at 8 to 39, secret
  // key at 40 to 103. Change both together.
  std::copy_n(raw.begin(), 8, key.key_id.begin());
  std::copy_n(raw.begin() + 8, 32, key.public_key.begin());
  std::copy_n(raw.begin() + 40, 64, key.secret_key.begin());
  return key;
}

}  // namespace tindlewick::update_signer
