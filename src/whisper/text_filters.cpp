/*
 * Builds a prompt from vocabulary terms, strips stray marks from the start of a text, and tells
 * whether a text matches a known hallucination. The character tests walk the UTF-8 by code point
 * through two small decoders, so a multi-byte character is not split and an invalid byte passes
 * for neither white space nor punctuation. The trimming helpers return views into the text they
 * are given, which must outlive them. Nothing here changes shared state, so the three public
 * functions can be called in any order.
 */
#include "whisper/text_filters.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace tindlewick::whisper::text_filters {
namespace {

// Whisper's favourite inventions when it hears noise or silence: outros of
// videos and subtitle credits of the data it was trained on. Compared whole
// with the normalised (lower-cased, trimmed) text, whatever the confidence.
constexpr std::array<std::string_view, 35> kStockPhrases{
    "thanks for watching",
    "thank you for watching",
    "thank you so much for watching",
    "like and subscribe",
    "please subscribe",
    "please like and subscribe",
    "subtitles by the amara.org community",
    "gracias por ver el video",
    "gracias por ver el vídeo",
    "subtítulos realizados por la comunidad de amara.org",
    "legendas pela comunidade amara.org",
    "merci d'avoir regardé cette vidéo",
    "sous-titrage société radio-canada",
    "sous-titres réalisés para la communauté d'amara.org",
    "sous-titres réalisés par la communauté d'amara.org",
    "untertitelung des zdf",
    "untertitel im auftrag des zdf",
    "untertitel von stephanie geiges",
    "sottotitoli creati dalla comunità amara.org",
    "ondertitels ingediend door de amara.org gemeenschap",
    "bedankt voor het kijken",
    "ご視聴ありがとうございました",
    "谢谢观看",
    "谢谢大家收看",
    "字幕由amara.org社区提供",
    "请不吝点赞 订阅 转发 打赏支持明镜与点点栏目",
    "시청해주셔서 감사합니다",
    "спасибо за просмотр",
    "субтитры сделал dimatorzok",
    "редактор субтитров а.синецкая корректор а.егорова",
    "дякую за перегляд",
    "شكرا على المشاهدة",
    "ترجمة نانسي قنقر",
    "izlediğiniz için teşekkürler",
    // Lower-casing "İ" yields "i" + U+0307 COMBINING DOT ABOVE.
    "i\xCC\x87zlediğiniz için teşekkür ederim",
};

// Plausible real utterances, so they count as hallucinations only when the
// speech gate found little confident speech.
constexpr std::array<std::string_view, 18> kShortPhrases{
    "so",
    "bye",
    "you",
    "merci",
    "danke",
    "grazie",
    "goodbye",
    "the end",
    "gracias",
    "obrigado",
    "thank you",
    "subscribe",
    "vielen dank",
    "감사합니다",
    "thank you very much",
    "thanks for listening",
    "おやすみなさい",
    "ありがとうございました",
};

// Decodes the code point at `i` and advances past it. Invalid bytes decode
// as a negative value and count as one (non-ASCII) character.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c;
  auto length = static_cast<int32_t>(text.size());
  auto pos = static_cast<int32_t>(i);
  // U8_NEXT reads the byte at pos before it checks the length, so callers must keep `i` below
  // text.size().
  U8_NEXT(text.data(), pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// The code point ending just before `end`, moving `end` back over it.
UChar32 previous_code_point(std::string_view text, std::size_t& end) {
  UChar32 c;
  auto pos = static_cast<int32_t>(end);
  U8_PREV(text.data(), 0, pos, c);
  end = static_cast<std::size_t>(pos);
  return c;
}

// Invalid UTF-8 decodes as a negative value and is not white space, so trimming stops at it.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

template <typename Pred>
std::string_view trim_if(std::string_view text, Pred pred) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!pred(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stopping at `begin` makes a text of nothing but matching characters an empty view instead of a
  // crossed range.
  while (end > begin) {
    std::size_t prev = end;
    if (!pred(previous_code_point(text, prev))) break;
    end = prev;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_white_space(std::string_view text) { return trim_if(text, is_white_space); }

std::string_view skip_leading_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  return text.substr(begin);
}

bool in_hallucination_trim_set(UChar32 c) {
  switch (c) {
    case '.':
    case ',':
    case '!':
    case '?':
    case 0x3002:  // 。
    case 0x3001:  // 、
    case 0xFF01:  // ！
    case 0xFF1F:  // ？
    case 0xFF0C:  // ，
      return true;
    default:
      return is_white_space(c);
  }
}

bool is_music_note(UChar32 c) { return c == 0x266A || c == 0x266B || c == 0x266C; }

std::string lower_case(std::string_view text) {
  // The root locale: full case mapping without language-specific rules.
  auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Turkish rules would turn "I" into a dotless "ı", and "LIKE AND SUBSCRIBE" would then miss its
  // table entry.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// True when `text` is at least 2 bytes, starts with `open`, ends with `close`,
// and holds neither between them.
bool enclosed_by(std::string_view text, char open, char close) {
  // Byte tests are enough, because an ASCII mark cannot occur inside a multi-byte UTF-8 character.
  // "[a] b [c]" fails on its inner brackets and a lone "*" on its length, while "**" passes.
  if (text.size() < 2 || text.front() != open || text.back() != close) return false;
  auto inner = text.substr(1, text.size() - 2);
  return inner.find(open) == std::string_view::npos && inner.find(close) == std::string_view::npos;
}

template <std::size_t N>
bool in_table(std::string_view text, const std::array<std::string_view, N>& table) {
  // The whole text must match, so "thank you for coming" is not caught by "thank you". The scan is
  // linear, so the order of a table does not matter.
  return std::any_of(table.begin(), table.end(),
                     [&](std::string_view phrase) { return phrase.size() == text.size() && phrase == text; });
}

}  // namespace

std::size_t text_cost(std::string_view text) {
  std::size_t ascii_bytes = 0;
  std::size_t non_ascii_chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = next_code_point(text, i);
    if (c >= 0 && c < 0x80)
      ++ascii_bytes;
    else
      ++non_ascii_chars;
  }
  // ASCII bytes are pooled over the whole text and rounded up once: "vídeo" has 4 ASCII bytes and
  // 1 other character, so it costs (4 + 2) / 3 + 1 = 3.
  return (ascii_bytes + 2) / 3 + non_ascii_chars;
}

VocabPrompt build_vocab_prompt(const std::vector<std::string>& vocabulary, std::string_view language) {
  std::vector<std::string_view> usable;
  for (const auto& entry : vocabulary) {
    auto term = trim_white_space(entry);
    if (!term.empty()) usable.push_back(term);
  }

  const bool english = language == "en";
  const std::size_t overhead = english ? text_cost(kEnglishFramePrefix) + text_cost(kEnglishFrameSuffix) : 0;
  // The English frame costs 11 + 30 = 41, which leaves 159 of the 200 units for terms. The
  // comparison keeps the unsigned subtraction from wrapping should the frame outgrow the budget.
  const std::size_t budget = overhead > kVocabPromptBudget ? 0 : kVocabPromptBudget - overhead;

  std::size_t taken = 0;
  std::size_t spent = 0;
  for (auto term : usable) {
    // The extra 1 pays for the separator, whose two ASCII bytes cost one unit. "Tindlewick" comes
    // to (10 + 2) / 3 + 1 = 5.
    std::size_t cost = text_cost(term) + 1;
    if (spent + cost > budget) break;
    spent += cost;
    ++taken;
  }

  VocabPrompt result;
  result.usable_terms = usable.size();
  // No frame is written around an empty list. usable_terms is already set, so a caller can tell
  // terms that did not fit from a vocabulary with none.
  if (taken == 0) return result;

  std::string joined;
  for (std::size_t i = 0; i < taken; ++i) {
    if (i > 0) joined += kTermSeparator;
    joined += usable[i];
  }
  result.prompt = english ? std::string(kEnglishFramePrefix) + joined + std::string(kEnglishFrameSuffix)
                          : std::move(joined);
  result.terms_used = taken;
  return result;
}

std::string clean_transcription(std::string_view text) {
  auto rest = trim_white_space(text);
  // Each `continue` has dropped at least one character, so the loop ends. A text made only of
  // dashes and commas comes out empty.
  while (!rest.empty()) {
    // This must come before the single-mark test, which would keep "...so" whole because its first
    // dot is followed by another dot, not white space.
    if (rest.starts_with("...")) {
      rest = skip_leading_white_space(rest.substr(3));
      continue;
    }
    std::size_t after = 0;
    UChar32 first = next_code_point(rest, after);
    if (first == 0x2013 || first == 0x2014 || first == 0x2026 || first == ',') {
      rest = skip_leading_white_space(rest.substr(after));
      continue;
    }
    // These marks go only when white space or nothing follows: "- Hello" becomes "Hello", but "-5"
    // and ".NET" stay whole.
    if (first == '!' || first == '-' || first == '.' || first == '?') {
      // A lone mark leaves nothing to keep, and the probe below must not read past the end.
      if (after == rest.size()) return {};
      std::size_t probe = after;
      if (is_white_space(next_code_point(rest, probe))) {
        rest = skip_leading_white_space(rest.substr(after));
        continue;
      }
    }
    break;
  }
  return std::string(rest);
}

bool is_hallucination(std::string_view text, bool confident_speech) {
  // `normalised` is a view into this string, so the string must live until the last check.
  const std::string lowered = lower_case(text);
  const auto normalised = trim_if(std::string_view(lowered), in_hallucination_trim_set);
  // A text of punctuation alone, such as "...", is not reported. Without this exit the note scan
  // below would meet no other character and return true.
  if (normalised.empty()) return false;

  if (enclosed_by(normalised, '(', ')') || enclosed_by(normalised, '[', ']') ||
      enclosed_by(normalised, '*', '*'))
    return true;

  bool only_notes = true;
  for (std::size_t i = 0; i < normalised.size() && only_notes;) {
    UChar32 c = next_code_point(normalised, i);
    only_notes = is_white_space(c) || is_music_note(c);
  }
  if (only_notes) return true;

  if (in_table(normalised, kStockPhrases)) return true;
  // Confidence spares only the short phrases: "Thank you." is normalised to "thank you" and
  // reported only when speech was not confident, while "Thanks for watching!" has already been
  // reported above.
  if (confident_speech) return false;
  return in_table(normalised, kShortPhrases);
}

}  // namespace tindlewick::whisper::text_filters
