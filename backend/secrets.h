#pragma once
// The secrets the service hands out (user tokens, claim tokens, setup codes)
// and how it keeps them: only their SHA-256 digests are stored, so a copy of
// the database links no device. Randomness comes from libsodium. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tindlewick::backend_server::secrets {

// `prefix` followed by 64 lower-case hexadecimal digits of fresh randomness.
std::string new_token(std::string_view prefix);

// Six characters from an alphabet without look-alikes (no 0/O, 1/I/L), all
// of them capital letters and digits, e.g. "K7QM3T": the application's setup
// code field keeps at most six of A-Z and 0-9, so a code typed or pasted
// there arrives whole.
inline constexpr std::size_t kSetupCodeLength = 6;
std::string new_setup_code();

// The setup code as typed, brought to its stored form: blanks and hyphens
// dropped, ASCII letters upper-cased.
std::string normalize_setup_code(std::string_view typed);

// Lower-case hexadecimal SHA-256 of the bytes of `secret`.
std::string digest(std::string_view secret);

// 16 random lower-case hexadecimal digits (request ids).
std::string new_request_id();

}  // namespace tindlewick::backend_server::secrets
