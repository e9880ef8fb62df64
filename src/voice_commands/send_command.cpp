/*
 * Peels a transcript from its end in steps: white space, closing marks, the command, then the
 * separator before it. Each step narrows a string view of the caller's text, so only the returned
 * body is copied. The character tests work on the code point last_char decodes, while the command
 * itself is compared as bytes.
 */
#include "voice_commands/send_command.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

#include "core/ascii.h"
#include "core/unicode_text.h"

namespace tindlewick::voice_commands {
namespace {

// The last character of `text` and where it starts; U_SENTINEL for an empty
// text or an invalid sequence (an ordinary character to every rule here).
struct Last {
  UChar32 c = U_SENTINEL;
  std::size_t start = 0;
};

// Decodes backwards from the end, so cutting the text at `start` drops exactly this character, be
// it one byte or the three of ”.
Last last_char(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t i = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
  return {c, static_cast<std::size_t>(i)};
}

// ! " ' ) , . : ; ? ’ ” …
bool in_trailing_set(UChar32 c) {
  switch (c) {
    case '!':
    case '"':
    case '\'':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case 0x2019:
    case 0x201D:
    case 0x2026:
      return true;
    default:
      return false;
  }
}

// The trailing set plus - – —.
bool in_sentence_break_set(UChar32 c) { return in_trailing_set(c) || c == '-' || c == 0x2013 || c == 0x2014; }

// , - : ; – —
bool in_separator_set(UChar32 c) {
  return c == ',' || c == '-' || c == ':' || c == ';' || c == 0x2013 || c == 0x2014;
}

// The sign test keeps U_SENTINEL out, which ends trim_end on empty or invalid text.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Printable ASCII that is neither a letter, a digit nor the space.
bool is_ascii_punctuation(UChar32 c) {
  return c > 0x20 && c < 0x7F &&
         !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string_view trim_end(std::string_view text) {
  for (;;) {
    const Last last = last_char(text);
    if (!is_white_space(last.c)) return text;
    text = text.substr(0, last.start);
  }
}

// The size test comes first because the subtraction would wrap for a shorter text. A match begins
// with an ASCII byte, so the cut never splits a UTF-8 character.
bool ends_with_folded(std::string_view text, std::string_view command) {
  return text.size() >= command.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - command.size()), command);
}

constexpr std::array<std::string_view, 2> kCommands{"send it", "sendit"};

}  // namespace

std::optional<std::string> strip_send_command(std::string_view text) {
  const std::string_view a = trim_end(text);
  std::string_view b = a;
  for (Last last = last_char(b); in_trailing_set(last.c); last = last_char(b)) b = b.substr(0, last.start);
  const std::string_view core = trim_end(b);
  // `core` is a prefix of `a`, so this looks only at the removed tail: "Send it?" is refused,
  // "Why? Send it." is not.
  if (a.substr(core.size()).find('?') != std::string_view::npos) return std::nullopt;

  for (const std::string_view command : kCommands) {
    if (!ends_with_folded(core, command)) continue;
    const std::string_view before = core.substr(0, core.size() - command.size());
    const Last glued = last_char(before);
    // "resend it" leaves "re" here and is refused.
    const bool apart = before.empty() || is_white_space(glued.c) || is_ascii_punctuation(glued.c) ||
                       glued.c == 0x2019 || glued.c == 0x201D || glued.c == 0x2026;
    if (!apart) continue;
    const std::string_view clause = trim_end(before);
    // "Please send it" stops here, since "Please" ends in a letter.
    if (!clause.empty() && !in_sentence_break_set(last_char(clause).c)) continue;

    std::string_view body = clause;
    // "Thanks, send it" gives "Thanks", but "Thanks. Send it" keeps its full stop.
    for (Last last = last_char(body); !body.empty() && in_separator_set(last.c); last = last_char(body))
      body = body.substr(0, last.start);
    return std::string(trim_end(body));
  }
  return std::nullopt;
}

}  // namespace tindlewick::voice_commands
