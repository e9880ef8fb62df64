/*
 * Reads a machine id file, trims its text and turns it into a keyed hash in hex. Candidate files
 * are tried in order, and an unreadable or blank one gives way to the next. No result is kept, so
 * each call reads and hashes again. The key and the trimming both shape the value: a changed key
 * gives every machine a new identifier.
 */
#include "claim/machine_id.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>

namespace tindlewick::claim {
namespace {

// The application's own key: the same machine gives every other program a
// different value.
constexpr std::string_view kKey = "com.tindlewick.app/machine-id/v1";

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file under 256 bytes puts the stream in a failed state, but gcount still tells how many
  // bytes arrived. Without the resize the zero padding would be hashed too. Longer files are cut
  // at 256.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::optional<std::string> machine_id_from(std::string_view system_machine_id) {
  const auto first = system_machine_id.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = system_machine_id.find_last_not_of(" \t\r\n");
  // `last` is the position of the final kept character, hence the + 1: "abc\n" has 0 and 2, giving
  // length 3.
  const std::string_view id = system_machine_id.substr(first, last - first + 1);
  if (sodium_init() < 0) return std::nullopt;
  crypto_auth_hmacsha256_state state;
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(kKey.data()), kKey.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(id.data()), id.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  // The 32 bytes need 64 digits plus the terminator that sodium_bin2hex writes; pop_back then
  // drops that terminator.
  std::string hex(mac.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
  hex.pop_back();
  return hex;
}

std::optional<std::string> read_machine_id(const std::filesystem::path& primary,
                                           const std::filesystem::path& fallback) {
  for (const auto& path : {primary, fallback}) {
    if (auto text = read_small_file(path)) {
      if (auto id = machine_id_from(*text)) return id;
    }
  }
  return std::nullopt;
}

}  // namespace tindlewick::claim
