/*
 * Finds the claim token in link text and builds the escaped strings for URLs and query values. The
 * search narrows views over the caller's text and copies only the final value. Both encoders work
 * byte by byte through one escape helper; they differ in their treatment of a blank, "~" and "*".
 */
#include "claim/claim_link.h"

#include <strings.h>

#include "core/unicode_text.h"

namespace tindlewick::claim {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Splits the byte into its high and low four bits, so 0xE9 gives "%E9". The parameter is unsigned
// because a negative char would index outside kHex.
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::optional<std::string> extract_claim_token(std::string_view link) {
  std::string_view text = trim_unicode_space(link);
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  text = text.substr(scheme_end + 3);
  // Without a second "://", find gives npos and substr keeps the whole rest.
  text = text.substr(0, text.find("://"));
  const auto question = text.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, question);
  const std::string_view query = text.substr(question + 1);
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  // The length is tested first because strncasecmp over five characters would also accept
  // "claims", and the view has no terminator of its own.
  if (host.size() != 5 || strncasecmp(host.data(), "claim", 5) != 0) return std::nullopt;

  // `end` is capped at the query's size, so after the last piece `start` is size + 1 and the loop
  // ends. "a=1&token=x" gives the pieces 0 to 3 and 4 to 11.
  for (std::size_t start = 0; start <= query.size();) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    if (piece.starts_with("token=")) {
      const std::string_view value = trim_unicode_space(piece.substr(6));
      // An empty value does not end the search: "token=&token=x" yields "x".
      if (!value.empty()) return std::string(value);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ')
      out += '+';
    else if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

std::string signin_url_with_nonce(std::string_view base, const std::optional<std::string>& nonce) {
  std::string url = std::string(base) + "/auth/desktop";
  if (nonce && !nonce->empty()) url += "?nonce=" + percent_encode(*nonce);
  return url;
}

}  // namespace tindlewick::claim
