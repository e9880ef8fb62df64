#include "live/committer.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "core/unicode_text.h"

namespace tindlewick::live::committer {
namespace {

std::string normal_form(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto end = static_cast<std::int32_t>(text.size());
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < end;) {
    UChar32 c;
    U8_NEXT(bytes, i, end, c);
    if (c >= 0 && is_unicode_alphanumeric(c)) kept.append(c);
  }
  if (kept.isEmpty()) return text;
  std::string out;
  kept.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool norm_eq_range(const std::vector<Token>& a, std::size_t a_from, const std::vector<Token>& b,
                   std::size_t b_from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (normal_form(a[a_from + i].text) != normal_form(b[b_from + i].text)) return false;
  return true;
}

std::size_t distance(std::size_t x, std::size_t y) { return x > y ? x - y : y - x; }

// Where to look for the committed tokens' end in a hypothesis.
struct Expected {
  // Where it should lie: after all of them in a hypothesis of the whole
  // utterance, earlier in one that has lost its opening.
  std::size_t end = 0;
  // Matches beyond the distance limit are not counted: a hypothesis that has
  // lost its opening holds later repeats of the committed words that say
  // nothing about where the committed ones end.
  bool near_only = false;
};

// Where the new material of `hypothesis` begins, or nothing when the
// committed tokens cannot be found in it.
std::optional<std::size_t> anchor(const std::vector<Token>& committed, const std::vector<Token>& hypothesis,
                                  Expected expected) {
  const std::size_t h = committed.size();
  const std::size_t n = hypothesis.size();
  if (h == 0) return 0;
  if (n >= h && norm_eq_range(hypothesis, 0, committed, 0, h)) return h;
  const std::size_t limit = expected.end <= 15 ? kAnchorDistance : expected.end / 4;
  for (std::size_t w = std::min(h, kAnchorWindow); w >= 1; --w) {
    if (w > n) continue;
    std::optional<std::size_t> best_end;
    std::size_t matches = 0;
    for (std::size_t j = 0; j + w <= n; ++j) {
      const std::size_t end = j + w;
      if (expected.near_only && distance(expected.end, end) > limit) continue;
      if (!norm_eq_range(committed, h - w, hypothesis, j, w)) continue;
      ++matches;
      if (!best_end || distance(expected.end, end) < distance(expected.end, *best_end)) best_end = end;
    }
    if (best_end && distance(expected.end, *best_end) <= limit && (w > 1 || matches == 1)) return best_end;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto end = static_cast<std::int32_t>(text.size());
  std::string run;
  bool word_started = false;
  auto emit = [&](std::string piece) {
    tokens.push_back(Token{std::move(piece), word_started});
    word_started = true;
  };
  for (std::int32_t i = 0; i < end;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, end, c);
    const std::string_view character =
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!run.empty()) emit(std::exchange(run, {}));
      word_started = false;
    } else if (c >= 0 && is_wide_character(c)) {
      if (!run.empty()) emit(std::exchange(run, {}));
      emit(std::string(character));
    } else {
      run += character;
    }
  }
  if (!run.empty()) emit(std::move(run));
  return tokens;
}

std::string join_tokens(const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& token : tokens) {
    if (!out.empty() && !token.glued) out += ' ';
    out += token.text;
  }
  return out;
}

bool norm_eq(const std::vector<Token>& a, const std::vector<Token>& b) {
  return a.size() == b.size() && norm_eq_range(a, 0, b, 0, a.size());
}

CommitResult Committer::observe(std::string_view hypothesis) {
  return observe(hypothesis, HeardSpan{0, std::numeric_limits<std::size_t>::max()});
}

CommitResult Committer::observe(std::string_view hypothesis, HeardSpan heard) {
  std::vector<Token> tokens = tokenize(hypothesis);
  const std::size_t h = committed_.size();
  const bool whole_utterance = heard.begin == 0;
  std::optional<std::size_t> a;
  if (whole_utterance) {
    a = anchor(committed_, tokens, Expected{h, false});
  } else if (heard.begin >= committed_heard_by_) {
    a = 0;  // every committed token was said before this stretch: all of it is new
  } else {
    a = anchor(committed_, tokens, Expected{expected_committed_end(tokens.size(), heard), true});
  }
  if (!a) {
    previous_ = std::move(tokens);
    previous_start_.reset();
    return CommitResult{join_tokens(committed_), "", false, false};
  }
  const auto start = static_cast<std::ptrdiff_t>(h) - static_cast<std::ptrdiff_t>(*a);

  // Agreement with the previous hypothesis. Both of the whole utterance:
  // from their first token. Otherwise the new material is compared with what
  // the previous hypothesis held at the same place in the utterance.
  std::size_t p = *a;
  if (whole_utterance) {
    const std::size_t limit = std::min(previous_.size(), tokens.size());
    p = 0;
    while (p < limit && previous_[p] == tokens[p]) ++p;
  } else if (previous_start_) {
    const std::ptrdiff_t same_place = static_cast<std::ptrdiff_t>(h) - *previous_start_;
    if (same_place >= 0 && static_cast<std::size_t>(same_place) <= previous_.size()) {
      auto prev = previous_.begin() + same_place;
      while (p < tokens.size() && prev != previous_.end() && *prev == tokens[p]) {
        ++p;
        ++prev;
      }
    }
  }

  std::size_t tail_start = *a;
  if (p > *a) {
    committed_.insert(committed_.end(), tokens.begin() + static_cast<std::ptrdiff_t>(*a),
                      tokens.begin() + static_cast<std::ptrdiff_t>(p));
    committed_heard_by_ = heard.end;
    tail_start = p;
  }
  const std::vector<Token> tail(tokens.begin() + static_cast<std::ptrdiff_t>(tail_start), tokens.end());
  previous_ = std::move(tokens);
  previous_start_ = start;
  placed_start_ = start;
  placed_begin_ = heard.begin;
  return CommitResult{join_tokens(committed_), join_tokens(tail), !tail.empty() && tail.front().glued, true};
}

std::size_t Committer::expected_committed_end(std::size_t tokens, HeardSpan heard) const {
  // The audio that slid out since the last lined-up hypothesis held words at
  // about this hypothesis's own rate.
  double slid_tokens = 0.0;
  if (heard.end > heard.begin) {
    const double slid = static_cast<double>(heard.begin) - static_cast<double>(placed_begin_);
    slid_tokens = slid * static_cast<double>(tokens) / static_cast<double>(heard.end - heard.begin);
  }
  const auto start = placed_start_ + static_cast<std::ptrdiff_t>(std::llround(slid_tokens));
  const auto end = static_cast<std::ptrdiff_t>(committed_.size()) - start;
  return end > 0 ? static_cast<std::size_t>(end) : 0;
}

std::string full_text(std::string_view committed, std::string_view tail, bool glued) {
  if (committed.empty()) return std::string(tail);
  if (tail.empty()) return std::string(committed);
  std::string out(committed);
  if (!glued) out += ' ';
  out += tail;
  return out;
}

}  // namespace tindlewick::live::committer
