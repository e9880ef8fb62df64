#pragma once
// Text functions the Whisper engine applies around every decode: the initial
// prompt built from the user's vocabulary, the clean-up of stray punctuation at
// the start of a transcript, and the recognition of known hallucination texts
// (video outros, subtitle credits, bracketed sound descriptions, music notes,
// and lone courtesy words when the speech was not confident).
//
// All three are pure: no state, no locks, never fail; any thread. Texts are
// UTF-8; invalid sequences are treated as single non-ASCII characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tindlewick::whisper::text_filters {

// Whisper's initial prompt has a small window; the vocabulary prompt must fit
// this many cost units (see `text_cost`).
inline constexpr std::size_t kVocabPromptBudget = 200;
// The frame put around the terms when the language is exactly "en".
inline constexpr std::string_view kEnglishFramePrefix = "Hello, welcome. Important terms: ";
inline constexpr std::string_view kEnglishFrameSuffix =
    ". This is a clear, well-punctuated transcription with proper capitalization and grammar.";
inline constexpr std::string_view kTermSeparator = ", ";

// A rough token estimate: ceil(ASCII bytes / 3) + the number of non-ASCII
// characters (code points above U+007F).
std::size_t text_cost(std::string_view text);

struct VocabPrompt {
  // Empty when no term fits.
  std::string prompt;
  // Terms placed in the prompt (a prefix of the usable terms).
  std::size_t terms_used = 0;
  // Non-empty terms after trimming surrounding white space.
  std::size_t usable_terms = 0;

  bool operator==(const VocabPrompt&) const = default;
};

// Joins the trimmed, non-empty vocabulary terms with ", " in their order until
// the next term would exceed the budget (each term costs its text's cost + 1;
// later, cheaper terms are not tried). For language exactly "en" the terms are
// framed by `kEnglishFramePrefix` / `kEnglishFrameSuffix`, whose cost comes off
// the budget first.
VocabPrompt build_vocab_prompt(const std::vector<std::string>& vocabulary, std::string_view language);

// Trims white space at both ends, then strips leading "...", dashes, ellipses,
// commas and lone sentence punctuation (with the white space after them) from
// the start. Trailing punctuation stays.
std::string clean_transcription(std::string_view text);

// True when the text (lower-cased, trimmed of white space and sentence
// punctuation) is a bracketed or starred description, only music notes, or a
// known stock phrase; when `confident_speech` is false, also a lone short
// courtesy phrase such as "thank you" or "bye".
bool is_hallucination(std::string_view text, bool confident_speech);

}  // namespace tindlewick::whisper::text_filters
