#define PCRE2_CODE_UNIT_WIDTH 8
#include "dictation/replacements.h"

#include <pcre2.h>
#include <unicode/utf8.h>

#include <memory>
#include <optional>

#include "core/unicode_text.h"

namespace tindlewick::dictation {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// `text` with every ASCII character that is not a letter or digit escaped by a
// backslash, which PCRE2 always reads as that character itself.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const bool plain = static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') ||
                       (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Case-insensitive, UTF-8, Unicode properties for \s, \b and \w; $ only at the
// very end; invalid UTF-8 in a subject never matches instead of failing.
Code compile(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF,
                    &error, &offset, nullptr);
  return Code(code);
}

bool is_word_char(UChar32 c) { return c == '_' || (c >= 0 && is_unicode_alphanumeric(c)); }

UChar32 first_char(std::string_view text) {
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

UChar32 last_char(std::string_view text) {
  std::int32_t i = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
  return c;
}

bool matches_whole(std::string_view text, const DictionaryReplacement& rule) {
  const Code code = compile("^\\s*" + escape(rule.from) + "\\s*[.!?,]?\\s*$");
  if (!code) return false;
  const MatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                     nullptr) >= 0;
}

// Every match of the rule's phrase pattern in `text` replaced by `to`; nothing
// when the pattern cannot be made.
std::optional<std::string> replace_phrase(const std::string& text, const DictionaryReplacement& rule) {
  const std::string prefix = is_word_char(first_char(rule.from)) ? "\\b" : "";
  const std::string suffix = is_word_char(last_char(rule.from)) ? "\\b" : "";
  const Code code = compile(prefix + escape(rule.from) + suffix);
  if (!code) return std::nullopt;
  const MatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());

  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    if (pcre2_match(code.get(), subject, text.size(), from, 0, data.get(), nullptr) < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const std::size_t start = ovector[0];
    const std::size_t end = ovector[1];
    out.append(text, copied, start - copied);
    out.append(rule.to);
    copied = end;
    if (end > start) {
      from = end;
    } else {
      // An empty match cannot happen with a non-empty `from`; step over one
      // character anyway so that the scan always ends.
      if (end >= text.size()) break;
      std::int32_t i = static_cast<std::int32_t>(end);
      U8_FWD_1(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()));
      out.append(text, end, static_cast<std::size_t>(i) - end);
      copied = static_cast<std::size_t>(i);
      from = copied;
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace

std::string apply_replacements(std::string_view text, const std::vector<DictionaryReplacement>& rules) {
  for (const auto& rule : rules) {
    if (rule.from.empty()) continue;
    if (matches_whole(text, rule)) return rule.to;
  }
  std::string result(text);
  for (const auto& rule : rules) {
    if (rule.from.empty()) continue;
    if (auto replaced = replace_phrase(result, rule)) result = std::move(*replaced);
  }
  return result;
}

}  // namespace tindlewick::dictation
