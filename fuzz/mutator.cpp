#include "mutator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace tindlewick::fuzz {
namespace {

// Values at the edges of common integer types and of the formats under test.
constexpr std::array<std::int64_t, 20> kInteresting = {
    0,   1,   -1,  2,   7,    8,    16,    32,    64,         100,
    127, 128, 255, 256, 1024, 4095, 65535, 65536, 2147483647, -2147483648LL,
};

constexpr std::array<const char*, 14> kNumbers = {
    "0",
    "-0",
    "-1",
    "1.5",
    "1e3",
    "1e999",
    "-1e-999",
    "4294967295",
    "4294967296",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "9223372036854775807",
    "0.0",
};

}  // namespace

void add_to_le32(std::span<std::uint8_t, 4> bytes, std::int32_t delta) {
  // Unsigned, where wrapping around is defined.
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  value += static_cast<std::uint32_t>(delta);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(value & 0xffu);
    value >>= 8;
  }
}

Mutator::Mutator(std::uint64_t seed, std::vector<std::string> dictionary, std::size_t max_bytes)
    : random_(seed), dictionary_(std::move(dictionary)), max_bytes_(max_bytes) {}

std::size_t Mutator::below(std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
}

void Mutator::mutate(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& other) {
  const std::size_t rounds = 1 + below(8);
  for (std::size_t i = 0; i < rounds; ++i) mutate_once(input, other);
  if (input.size() > max_bytes_) input.resize(max_bytes_);
}

void Mutator::mutate_once(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& other) {
  auto insert_bytes = [&](std::size_t at, const std::uint8_t* data, std::size_t n) {
    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), data, data + n);
  };
  auto overwrite_bytes = [&](std::size_t at, const std::uint8_t* data, std::size_t n) {
    if (at + n > input.size()) input.resize(at + n);
    std::memcpy(input.data() + at, data, n);
  };
  auto token_bytes = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
  // Short blocks are the useful ones: lengths from 1 to 16, rarely longer.
  auto block_length = [&](std::size_t limit) {
    std::size_t n = below(4) == 0 ? 1 + below(std::max<std::size_t>(limit, 1)) : 1 + below(16);
    return std::min(n, limit);
  };

  const std::size_t size = input.size();
  switch (below(13)) {
    case 0:  // flip one bit
      if (size) input[below(size)] ^= static_cast<std::uint8_t>(1u << below(8));
      break;
    case 1:  // one random byte
      if (size) input[below(size)] = static_cast<std::uint8_t>(below(256));
      break;
    case 2: {  // a boundary value, 1, 2, 4 or 8 bytes wide, either byte order
      const std::size_t width = std::size_t{1} << below(4);
      if (size < width) break;
      std::int64_t value = kInteresting[below(kInteresting.size())];
      std::uint8_t bytes[8];
      std::memcpy(bytes, &value, 8);
      if (below(2)) std::reverse(bytes, bytes + width);
      overwrite_bytes(below(size - width + 1), bytes, width);
      break;
    }
    case 3: {  // add or subtract a little, to a byte or to a 32-bit little-endian number
      if (size >= 4 && below(2)) {
        const std::size_t at = below(size - 3);
        add_to_le32(std::span<std::uint8_t, 4>(input.data() + at, 4),
                    static_cast<std::int32_t>(below(33)) - 16);
      } else if (size) {
        input[below(size)] += static_cast<std::uint8_t>(below(33) - 16);
      }
      break;
    }
    case 4:  // delete a block
      if (size) {
        const std::size_t at = below(size);
        const std::size_t n = block_length(size - at);
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
      break;
    case 5: {  // insert random bytes
      std::uint8_t bytes[16];
      const std::size_t n = 1 + below(16);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(below(256));
      insert_bytes(below(size + 1), bytes, n);
      break;
    }
    case 6:  // duplicate a block in place
      if (size) {
        const std::size_t at = below(size);
        const std::size_t n = block_length(size - at);
        std::vector<std::uint8_t> copy(input.begin() + static_cast<std::ptrdiff_t>(at),
                                       input.begin() + static_cast<std::ptrdiff_t>(at + n));
        insert_bytes(below(size + 1), copy.data(), copy.size());
      }
      break;
    case 7:  // copy a block over another place
      if (size >= 2) {
        const std::size_t from = below(size);
        const std::size_t n = block_length(size - from);
        std::vector<std::uint8_t> copy(input.begin() + static_cast<std::ptrdiff_t>(from),
                                       input.begin() + static_cast<std::ptrdiff_t>(from + n));
        const std::size_t to = below(size - n + 1);
        std::copy(copy.begin(), copy.end(), input.begin() + static_cast<std::ptrdiff_t>(to));
      }
      break;
    case 8:  // insert a dictionary token
    case 9:  // put a dictionary token over the bytes there
      if (!dictionary_.empty()) {
        const std::string& token = dictionary_[below(dictionary_.size())];
        if (token.empty()) break;
        if (size == 0 || below(2) == 0)
          insert_bytes(below(size + 1), token_bytes(token), token.size());
        else
          overwrite_bytes(below(size), token_bytes(token), token.size());
      }
      break;
    case 10: {  // a decimal number where a number may be read
      const std::string number = kNumbers[below(kNumbers.size())];
      std::size_t at = below(size + 1);
      // Replace a run of digits there, if there is one.
      std::size_t end = at;
      while (end < size &&
             ((input[end] >= '0' && input[end] <= '9') || input[end] == '-' || input[end] == '.'))
        ++end;
      input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                  input.begin() + static_cast<std::ptrdiff_t>(end));
      insert_bytes(at, token_bytes(number), number.size());
      break;
    }
    case 11:  // crossover: a block of another input
      if (!other.empty()) {
        const std::size_t from = below(other.size());
        const std::size_t n = block_length(other.size() - from);
        if (below(2) || size == 0) {
          insert_bytes(below(size + 1), other.data() + from, n);
        } else {
          overwrite_bytes(below(size), other.data() + from, n);
        }
      }
      break;
    case 12:  // swap the halves around a point (moves a block)
      if (size >= 2) {
        const std::size_t mid = 1 + below(size - 1);
        std::rotate(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(mid), input.end());
      }
      break;
  }
}

}  // namespace tindlewick::fuzz
