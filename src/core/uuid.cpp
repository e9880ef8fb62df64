#include "core/uuid.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <random>

namespace tindlewick {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // OpenSSL seeds itself from the kernel; failing that, ask the kernel
    // directly (it blocks only until its pool is first initialised).
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const auto n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        std::random_device device;
        for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<unsigned char>(device());
      }
    }
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

}  // namespace tindlewick
