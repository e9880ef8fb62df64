/*
 * Peels wrappers off a model's reply by narrowing a view into it, one helper per wrapper; a helper
 * that finds no match returns the view unchanged. The order matters, since an introduction hides
 * the fence behind it and a fence hides the quotes inside it. Nothing is copied until the end, so
 * the views rely on the caller's output staying alive during the call.
 */
#include "providers/sanitize.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "core/ascii.h"
#include "core/unicode_text.h"

namespace tindlewick::providers {
namespace {

constexpr std::string_view kFence = "```";

// A reply of one line is kept even if it looks like an introduction, as nothing would be left
// after it.
std::string_view drop_introduction(std::string_view text) {
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return text;
  const std::string_view first = trim_unicode_space(text.substr(0, newline));
  static constexpr std::array<std::string_view, 4> kOpenings = {"here is", "here's", "sure", "certainly"};
  bool opens = false;
  for (auto opening : kOpenings) opens = opens || starts_with_ignoring_ascii_case(first, opening);
  if (!opens || !first.ends_with(':')) return text;
  return trim_unicode_space(text.substr(newline + 1));
}

std::string_view drop_fence(std::string_view text, std::string_view trimmed_input) {
  // Seven bytes are two fences and at least one byte between them; with fewer, the opening and
  // closing marks could overlap.
  if (text.size() < 7 || !text.starts_with(kFence) || !text.ends_with(kFence) ||
      trimmed_input.starts_with(kFence))
    return text;
  std::string_view inner = text.substr(3, text.size() - 6);
  const auto newline = inner.find('\n');
  if (newline != std::string_view::npos &&
      trim_unicode_space(inner.substr(0, newline)).find(' ') == std::string_view::npos)
    inner.remove_prefix(newline + 1);
  return trim_unicode_space(inner);
}

// Counts code points, not bytes. U8_NEXT moves past an ill-formed sequence too, so the loop ends
// on invalid UTF-8.
std::size_t count_characters(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t count = 0;
  for (std::int32_t i = 0; i < length; ++count) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    (void)c;
  }
  return count;
}

std::string_view drop_quotes(std::string_view text, std::string_view trimmed_input, std::string_view open,
                             std::string_view close) {
  // A lone straight quote both starts and ends with the mark; without the count, the length
  // computed below would wrap around.
  if (count_characters(text) < 2 || !text.starts_with(open) || !text.ends_with(close) ||
      trimmed_input.starts_with(open))
    return text;
  const std::string_view inner = text.substr(open.size(), text.size() - open.size() - close.size());
  // The outer marks may belong to separate quotations: "Yes" and "no" has marks inside and stays
  // whole.
  if (inner.find(open) != std::string_view::npos || inner.find(close) != std::string_view::npos) return text;
  return trim_unicode_space(inner);
}

}  // namespace

std::string sanitize_llm_output(std::string_view input, std::string_view output) {
  const std::string_view trimmed_input = trim_unicode_space(input);
  std::string_view text = trim_unicode_space(output);
  text = drop_introduction(text);
  text = drop_fence(text, trimmed_input);
  text = drop_quotes(text, trimmed_input, "\"", "\"");
  text = drop_quotes(text, trimmed_input, "\u201C", "\u201D");
  return std::string(text);
}

}  // namespace tindlewick::providers
