#pragma once
// Which words of a live hypothesis are stable enough to keep. Live typing
// decodes the growing utterance again and again, and each new hypothesis may
// differ from the last anywhere. A word is committed once two consecutive
// hypotheses agree on it from their start; committed words are never taken
// back, and a later hypothesis that has shifted (lost its opening words, say)
// is lined up against them by finding where their last words reappear in it.
//
// Live typing decodes at most the newest stretch of a long utterance (one
// model window), so once the recording is longer than that, each hypothesis
// begins somewhere inside the utterance and a little later every time. The
// committer is told which stretch of audio a hypothesis was decoded from; it
// predicts from the previous hypothesis where the new one begins among the
// committed words, looks for the committed words' end near that place, and
// measures agreement with the previous hypothesis from there, word for word
// at the same place in the utterance. A hypothesis decoded from the start of
// the utterance is handled exactly as before.
//
// Pure computation; a Committer belongs to one live-typing session and is
// used by one thread at a time.

#include <cstddef>
#include <optional>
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
// hypothesis, and how far from the expected place it may be found (while the
// hypothesis is expected to hold at most 15 committed tokens; beyond that a
// quarter of them).
inline constexpr std::size_t kAnchorWindow = 3;
inline constexpr std::size_t kAnchorDistance = 3;

// The stretch of the recording a hypothesis was decoded from, in samples
// counted from the recording's start: [begin, end). begin 0 is the whole
// utterance so far.
struct HeardSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const HeardSpan&) const = default;
};

class Committer {
 public:
  // Takes the next hypothesis of the utterance, decoded from its start.
  CommitResult observe(std::string_view hypothesis);
  // Takes the next hypothesis, decoded from `heard`. Spans of one session
  // are counted from the same start and their ends only grow.
  CommitResult observe(std::string_view hypothesis, HeardSpan heard);

  const std::vector<Token>& committed_tokens() const { return committed_; }

 private:
  // Where the committed tokens should end in a hypothesis of `tokens` tokens
  // decoded from `heard`, which began after the utterance's start.
  std::size_t expected_committed_end(std::size_t tokens, HeardSpan heard) const;

  std::vector<Token> committed_;
  std::vector<Token> previous_;
  // Where the previous hypothesis began in the utterance, counted in tokens
  // (committed tokens first); unknown when it could not be lined up.
  std::optional<std::ptrdiff_t> previous_start_;
  // The last hypothesis that was lined up: where it began in tokens, and
  // where its audio began.
  std::ptrdiff_t placed_start_ = 0;
  std::size_t placed_begin_ = 0;
  // Every committed token was heard before this sample: the end of the
  // stretch whose hypothesis last added committed tokens.
  std::size_t committed_heard_by_ = 0;
};

// What should stand in the target: the committed text, then the tail after
// one space (none when glued); whichever is non-empty when one is empty.
std::string full_text(std::string_view committed, std::string_view tail, bool glued);

}  // namespace tindlewick::live::committer
