#pragma once
// Random changes to a fuzz input, stacked a few at a time: bit flips, random
// and boundary bytes and integers, small additions, deletions, insertions,
// duplicated or moved blocks, dictionary tokens, decimal numbers, and
// crossover with another input of the corpus.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tindlewick::fuzz {

// Adds `delta` to the 32-bit little-endian number in `bytes`, wrapping
// around at the edges of the type.
void add_to_le32(std::span<std::uint8_t, 4> bytes, std::int32_t delta);

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<std::string> dictionary, std::size_t max_bytes);

  // Changes `input` in place by 1 to 8 stacked mutations; `other` is a
  // second corpus input for crossover (may be empty). The result is at most
  // max_bytes long.
  void mutate(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& other);

  std::mt19937_64& random() { return random_; }
  // A uniform number in [0, n); n must be positive.
  std::size_t below(std::size_t n);

 private:
  void mutate_once(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& other);

  std::mt19937_64 random_;
  std::vector<std::string> dictionary_;
  std::size_t max_bytes_;
};

}  // namespace tindlewick::fuzz
