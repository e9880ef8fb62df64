// The mutator's arithmetic on the numbers inside an input: it wraps at the
// edges of the type, which is where the interesting inputs are.

#include "fuzz/mutator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tindlewick::fuzz {
namespace {

TEST(Mutator, AddingToA32BitNumberWrapsAtEveryEdge) {
  using Word = std::array<std::uint8_t, 4>;
  const struct {
    Word before;
    std::int32_t delta;
    Word after;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x80}, -1, {0xff, 0xff, 0xff, 0x7f}},   // lowest signed value, minus one
      {{0x00, 0x00, 0x00, 0x80}, -16, {0xf0, 0xff, 0xff, 0x7f}},  // the furthest step down
      {{0xff, 0xff, 0xff, 0x7f}, 1, {0x00, 0x00, 0x00, 0x80}},    // highest signed value, plus one
      {{0xf8, 0xff, 0xff, 0x7f}, 16, {0x08, 0x00, 0x00, 0x80}},   // the furthest step up
      {{0xff, 0xff, 0xff, 0xff}, 1, {0x00, 0x00, 0x00, 0x00}},
      {{0x00, 0x00, 0x00, 0x00}, -16, {0xf0, 0xff, 0xff, 0xff}},
      {{0xff, 0x00, 0x00, 0x00}, 1, {0x00, 0x01, 0x00, 0x00}},  // the carry crosses bytes
      {{0x10, 0x00, 0x00, 0x00}, 0, {0x10, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    Word word = c.before;
    add_to_le32(word, c.delta);
    EXPECT_EQ(word, c.after) << "adding " << c.delta << " to " << std::hex << +c.before[3] << " "
                             << +c.before[2] << " " << +c.before[1] << " " << +c.before[0];
  }
}

}  // namespace
}  // namespace tindlewick::fuzz
