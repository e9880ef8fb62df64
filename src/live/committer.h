#pragma once
// Which words of a live hypothesis are stable enough to keep. Live typing
// decodes the growing utterance again and again, and each new hypothesis may
// differ from the last anywhere. A word is committed once two consecutive
// hypotheses agree on it from their start; committed words are never taken
// back, and a later hypothesis that has shifted (lost its opening words, say)
// is lined up against them by finding where their last words reappear in it.
//
// Pure computation; a Committer belongs to one live-typing session and is
// used by one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tindlewick::live::committer {

// One word, or one wide character (CJK and the like: each is a word of its
// own). `glued`: written right after the previous token, without a space.
struct Token {
  std::string text;  // never empty
  bool glued = false;
  bool operator==(const Token&) const = default;
};

// Splits at Unicode white space; within a word, each wide character is a
// token of its own and the runs of other characters between them are tokens
// too. Every token but the first of a word is glued.
std::vector<Token> tokenize(std::string_view text);

// The texts joined, with one space before each token that is not glued
// (none before the first).
std::string join_tokens(const std::vector<Token>& tokens);

// Equal lengths, and pairwise equal once each token keeps only its letters
// and digits, lower-cased (full Unicode lower-casing); a token without any is
// compared as it is. `glued` is not compared.
bool norm_eq(const std::vector<Token>& a, const std::vector<Token>& b);

struct CommitResult {
  std::string committed;         // every committed token, joined
  std::string tentative;         // the rest of the hypothesis, joined
  bool tentative_glued = false;  // the tail attaches without a space
  bool changed = false;          // false: the hypothesis could not be lined up
  bool operator==(const CommitResult&) const = default;
};

// The largest run of committed tokens looked for inside a shifted
// hypothesis, and how far from the expected place it may be found.
inline constexpr std::size_t kAnchorWindow = 3;
inline constexpr std::size_t kAnchorDistance = 3;

class Committer {
 public:
  // Takes the next hypothesis of the utterance.
  CommitResult observe(std::string_view hypothesis);

  const std::vector<Token>& committed_tokens() const { return committed_; }

 private:
  std::vector<Token> committed_;
  std::vector<Token> previous_;
};

// What should stand in the target: the committed text, then the tail after
// one space (none when glued); whichever is non-empty when one is empty.
std::string full_text(std::string_view committed, std::string_view tail, bool glued);

}  // namespace tindlewick::live::committer
