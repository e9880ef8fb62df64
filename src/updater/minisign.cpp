/*
 * Reads minisign keys and signatures and decides whether an archive and its trusted comment were
 * signed with the configured key. Parsing comes first and checks shape and key id; the Ed25519
 * checks then run on the parsed parts, and the trusted comment is handed out only after its own
 * signature has matched. signed_version verifies nothing itself, so callers pass it a comment that
 * a verify function returned.
 */
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <optional>
#include <vector>

namespace tindlewick::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kVersionField = "version:";
constexpr std::size_t kSignatureBytes = 64;

// sodium_init answers 0 the first time, 1 when already initialised and -1 on failure, so both
// non-negative results count. The static makes it run once, even with several threads arriving
// together.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict decoding: blanks and newlines are not skipped, so a text with a trailing newline gives
// nothing.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder reports success even when it stops at a foreign character;
  // comparing that pointer with the end of the text catches this. The buffer is large enough
  // because base64 shrinks, four characters to three bytes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a key or signature file, without their "\n" or "\r\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final newline adds no empty line:
  // "a\nb\n" gives two lines, "a\n\nb" three.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The file's text: as given when it already starts with a comment line,
// else decoded from base64.
std::optional<std::string> file_text(std::string_view given) {
  if (given.starts_with("untrusted comment:")) return std::string(given);
  return from_base64(given);
}

// A signature file read and its key id checked, nothing verified yet.
struct ParsedSignature {
  std::string algorithm;
  std::string signature;  // kSignatureBytes over the archive (or its hash)
  std::string trusted_comment;
  std::string global_signature;  // kSignatureBytes over signature + comment
};

Result<ParsedSignature> parse_signature(std::string_view signature_file, const MinisignPublicKey& key) {
  if (!sodium_ready()) return std::unexpected(TindlewickError::io("libsodium could not be initialised"));
  auto text = file_text(signature_file);
  if (!text) return std::unexpected(TindlewickError::io("the signature is not base64"));
  auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(TindlewickError::io("the signature is not a minisign signature"));
  auto raw = from_base64(lines[1]);
  // Two algorithm bytes, eight of key id and 64 of signature: 74 in all, with the signature
  // starting at byte 10.
  if (!raw || raw->size() != 2 + 8 + kSignatureBytes)
    return std::unexpected(TindlewickError::io("the signature is not a minisign signature"));
  ParsedSignature parsed;
  parsed.algorithm = raw->substr(0, 2);
  if (parsed.algorithm != "Ed" && parsed.algorithm != "ED")
    return std::unexpected(TindlewickError::io("unsupported signature algorithm"));
  std::array<std::uint8_t, 8> key_id{};
  std::copy(raw->begin() + 2, raw->begin() + 10, key_id.begin());
  if (key_id != key.key_id)
    return std::unexpected(TindlewickError::io(
        fmt::format("signed with key {}, expected key {}", key_id_text(key_id), key_id_text(key.key_id))));
  parsed.signature = raw->substr(10);
  // Copied, since `lines` views the local text. The bytes must stay exactly as written, because
  // the global signature covers them.
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = from_base64(lines[3]);
  if (!global || global->size() != kSignatureBytes)
    return std::unexpected(TindlewickError::io("the trusted comment's signature is malformed"));
  parsed.global_signature = std::move(*global);
  return parsed;
}

// `signature` must hold 64 bytes; libsodium reads that many without being told a length.
bool signed_by(std::string_view signature, std::string_view message, const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.key.data()) == 0;
}

Result<void> verify_comment(const ParsedSignature& parsed, const MinisignPublicKey& key) {
  // Signing the comment together with the archive signature binds the two, so a comment taken from
  // another release's file does not match here.
  if (!signed_by(parsed.global_signature, parsed.signature + parsed.trusted_comment, key))
    return std::unexpected(TindlewickError::io("the trusted comment's signature does not match"));
  return {};
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // minisign shows the id as a little-endian 64-bit number.
  std::string out;
  // Printed from the last byte down: 01 02 03 04 05 06 07 08 becomes 0807060504030201. Testing
  // before decrementing lets the unsigned index reach 0 and still end the loop.
  for (std::size_t i = key_id.size(); i-- > 0;) out += fmt::format("{:02X}", key_id[i]);
  return out;
}

Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file) {
  if (!sodium_ready()) return std::unexpected(TindlewickError::io("libsodium could not be initialised"));
  auto text = from_base64(base64_key_file);
  if (!text) return std::unexpected(TindlewickError::io("the update public key is not base64"));
  auto lines = lines_of(*text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    return std::unexpected(TindlewickError::io("the update public key is not a minisign public key"));
  auto raw = from_base64(lines[1]);
  // 42 is 2 + 8 + 32: algorithm, key id, Ed25519 key. Only "Ed" is accepted, as "ED" marks a
  // prehashed signature and not another kind of key.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return std::unexpected(TindlewickError::io("the update public key is not a minisign Ed25519 key"));
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<std::string> verify_signature(std::string_view message, std::string_view signature_file,
                                     const MinisignPublicKey& key) {
  auto parsed = TW_TRY(parse_signature(signature_file, key));
  bool matches = false;
  if (parsed.algorithm == "Ed") {
    matches = signed_by(parsed.signature, message, key);
  } else {
    // The prehashed form signs the 64-byte unkeyed BLAKE2b digest, so the same check runs with the
    // digest as its message.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    matches = signed_by(parsed.signature,
                        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), key);
  }
  if (!matches) return std::unexpected(TindlewickError::io("the archive's signature does not match"));
  TW_TRY(verify_comment(parsed, key));
  return std::move(parsed.trusted_comment);
}

// The archive's own signature stays unchecked, so success says which version was signed and
// nothing about downloaded bytes.
Result<std::string> verify_trusted_comment(std::string_view signature_file, const MinisignPublicKey& key) {
  auto parsed = TW_TRY(parse_signature(signature_file, key));
  TW_TRY(verify_comment(parsed, key));
  return std::move(parsed.trusted_comment);
}

Result<std::string> signed_version(std::string_view trusted_comment) {
  std::optional<std::string_view> version;
  while (!trusted_comment.empty()) {
    const auto end = trusted_comment.find_first_of(" \t");
    const auto field = trusted_comment.substr(0, end);
    if (field.starts_with(kVersionField)) {
      // Counted even when the value is empty or repeats the first, so "version:0.7.0
      // version:0.7.0" fails.
      if (version)
        return std::unexpected(TindlewickError::io(
            fmt::format("the trusted comment has more than one {} field", kVersionField)));
      version = field.substr(kVersionField.size());
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  if (!version || version->empty())
    return std::unexpected(
        TindlewickError::io(fmt::format("the trusted comment has no {}<version> field", kVersionField)));
  return std::string(*version);
}

}  // namespace tindlewick::updater
