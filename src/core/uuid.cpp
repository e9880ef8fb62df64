/*
 * Draws 16 random bytes, overwrites the version and variant bits, and prints them as hyphenated
 * hex.
 */
#include "core/uuid.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>

#include "core/random_bytes.h"

namespace tindlewick {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  fill_random_bytes(bytes);
  // Keeps the low four bits: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

}  // namespace tindlewick
