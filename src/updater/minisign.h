#pragma once
// Minisign signatures over libsodium: the public key of the application's
// updater settings and the signature files of update archives.
//
// The configured key is the base64 text of a minisign public-key file (a
// comment line, then base64 of "Ed", an 8-byte key id and a 32-byte Ed25519
// key). A signature file is four lines: an untrusted comment, base64 of the
// algorithm ("Ed": Ed25519 over the archive; "ED": over its BLAKE2b-512
// hash), the key id and the 64-byte signature, then "trusted comment: "
// with its text, and base64 of an Ed25519 signature over the signature bytes
// followed by that text. verify_signature checks the key id, the archive
// signature and the trusted comment's signature; any difference refuses.
//
// The trusted comment is the signer's word on which version the archive is
// (the manifest beside it is not signed): its fields are separated by blanks
// or tabs, and exactly one of them is "version:<version>", e.g.
// "timestamp:1767225600\tfile:tindlewick-0.7.0.tar.gz\tversion:0.7.0" as
// tindlewick-update-signer writes it, or "version:0.7.0" as
// `minisign -S -t "version:0.7.0"` does. Pure; any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tindlewick::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configured key (base64 of the key file). Fails with the reason.
Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file);

// The key id as minisign prints it (16 upper-case hexadecimal digits).
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks `signature_file` (the text of a signature file, or its base64 as
// the manifest carries it) over `message` with `key`. Answers the trusted
// comment on success; fails with the reason.
Result<std::string> verify_signature(std::string_view message, std::string_view signature_file,
                                     const MinisignPublicKey& key);

// Checks only the trusted comment of `signature_file` (the key id and the
// comment's own signature; the archive is not needed) and answers it.
Result<std::string> verify_trusted_comment(std::string_view signature_file, const MinisignPublicKey& key);

// The version a trusted comment names; fails when it names none (no field,
// or "version:" with nothing after it) or more than one.
Result<std::string> signed_version(std::string_view trusted_comment);

}  // namespace tindlewick::updater
