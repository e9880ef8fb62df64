/*
 * Turns the raw bytes of a reply into valid UTF-8. The charset parameter is pulled out of the
 * Content-Type first; a charset other than UTF-8 goes through ICU by way of UTF-16, and UTF-8, no
 * charset or a failed conversion ends in the repair loop. Both ways put U+FFFD in place of what
 * they cannot decode.
 */
#include "providers/body_text.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "core/ascii.h"

namespace tindlewick::providers {
namespace {

// Valid UTF-8 stays as it is; each ill-formed sequence becomes U+FFFD.
std::string repair_utf8(std::string_view body) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  const auto length = static_cast<std::int32_t>(body.size());
  std::string out;
  out.reserve(body.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past at least one byte even when the sequence is ill-formed, so the loop
    // ends; a negative c marks the ill-formed case.
    U8_NEXT(bytes, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(body.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::optional<std::string> convert_to_utf8(std::string_view body, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU substitutes U+FFFD for bytes the charset cannot decode.
  std::vector<UChar> utf16(body.size() * 2 + 1);
  const int32_t units = ucnv_toUChars(from, utf16.data(), static_cast<int32_t>(utf16.size()), body.data(),
                                      static_cast<int32_t>(body.size()), &status);
  // Closed before the status is checked, so a failed conversion releases the converter too.
  ucnv_close(from);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  // Three bytes per unit is enough: a lone unit needs at most 3, and a surrogate pair is 2 units
  // for 4 bytes.
  out.reserve(static_cast<std::size_t>(units) * 3);
  for (int32_t i = 0; i < units;) {
    UChar32 c;
    U16_NEXT(utf16.data(), i, units, c);
    // A surrogate left unpaired after U16_NEXT has no valid UTF-8 form.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    char buffer[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, c);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    const std::size_t next = rest.find(';');
    std::string_view parameter = trim_ascii(rest.substr(0, next), kAsciiBlanks);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        equals_ignoring_ascii_case(trim_ascii(parameter.substr(0, equals), kAsciiBlanks), "charset")) {
      std::string_view value = trim_ascii(parameter.substr(equals + 1), kAsciiBlanks);
      // The size test keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    // next counts from just after the current semicolon: in "a;b;c", semicolon 1 and next 1 give
    // 3.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return std::nullopt;
}

std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type) {
  const auto charset = content_type ? content_type_charset(*content_type) : std::nullopt;
  if (charset && !equals_ignoring_ascii_case(*charset, "utf-8") &&
      !equals_ignoring_ascii_case(*charset, "utf8")) {
    if (auto converted = convert_to_utf8(body, *charset)) return std::move(*converted);
  }
  return repair_utf8(body);
}

}  // namespace tindlewick::providers
