/*
 * Makes random tokens, setup codes and request ids, and turns secrets into SHA-256 digests, using
 * libsodium throughout. Tokens and request ids come from random_hex, while setup codes are drawn
 * one character at a time. The functions that draw randomness or hash call ensure_sodium first.
 */
#include "backend/secrets.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace tindlewick::backend_server::secrets {
namespace {

void ensure_sodium() {
  // The static initialiser runs once even when threads race here, and sodium_init returns 1, not
  // an error, if the library was already set up.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

std::string to_hex(const unsigned char* bytes, std::size_t n) {
  // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and pop_back leaves
  // 64.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

std::string random_hex(std::size_t bytes) {
  ensure_sodium();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return to_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

constexpr std::string_view kSetupAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

}  // namespace

std::string new_token(std::string_view prefix) { return std::string(prefix) + random_hex(32); }

std::string new_setup_code() {
  ensure_sodium();
  std::string code;
  // randombytes_uniform avoids the bias that a plain remainder by 31 would give.
  for (std::size_t i = 0; i < kSetupCodeLength; ++i)
    code += kSetupAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kSetupAlphabet.size()))];
  return code;
}

std::string normalize_setup_code(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    // "k7q-m3t" becomes "K7QM3T"; characters outside the alphabet pass through.
    if (c == ' ' || c == '-' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string digest(std::string_view secret) {
  ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  return to_hex(out.data(), out.size());
}

std::string new_request_id() { return random_hex(8); }

}  // namespace tindlewick::backend_server::secrets
