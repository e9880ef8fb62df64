#include "http/error_body.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace tindlewick::http {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_key_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_' || c == '*'; }

std::string mask_key_shapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool key_start = text.substr(i).starts_with("sk-") && (i == 0 || !is_ascii_alnum(text[i - 1])) &&
                           i + 3 < text.size() && is_key_char(text[i + 3]);
    if (!key_start) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i + 3;
    while (end < text.size() && is_key_char(text[end])) ++end;
    out += text.substr(i, end - i).starts_with("sk-ant-") ? "sk-ant-***" : "sk-***";
    i = end;
  }
  return out;
}

std::string mask_secret(std::string text, std::string_view secret) {
  if (secret.size() < 8) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8
// sequence.
std::size_t cut_point(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto cut = static_cast<std::int32_t>(limit);
  U8_SET_CP_START(bytes, 0, cut);
  return static_cast<std::size_t>(cut);
}

}  // namespace

std::string quote_error_body(std::string_view body, std::string_view secret) {
  std::string text = mask_secret(mask_key_shapes(body), secret);
  const std::size_t cut = cut_point(text, kQuotedBodyLimit);
  if (cut == text.size()) return text;
  text.resize(cut);
  text += "\u2026";
  return text;
}

}  // namespace tindlewick::http
