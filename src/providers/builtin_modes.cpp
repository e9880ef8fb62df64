/*
 * Holds the fixed instructions of the built-in modes and finds one by its id. The table is
 * constant data made of views into string literals, so a view handed out by the lookup stays valid
 * for the whole run and nobody has to free or copy it. Each instruction ends by asking for the
 * result alone, without explanation.
 */
#include "providers/builtin_modes.h"

namespace tindlewick::providers {

// The header's extern declaration gives this const array external linkage; without it the array
// would be local to this file. The size is written out, so an eighth row does not compile, while a
// removed row would leave an entry with an empty id and text that a lookup of "" would match.
// Adjacent literals are joined with nothing between them, so each piece has to carry its own blank
// at the break.
const std::array<BuiltInMode, 7> kBuiltInModes = {{
    {"clean-up",
     "You are a minimal text editor. Make as few changes as possible. Only fix obvious grammar errors, add "
     "missing punctuation, and remove filler words (um, uh, like, you know). Do not rephrase, reorder, or "
     "rewrite anything. Preserve the speaker's original wording and style. Return only the corrected text "
     "with no explanation."},
    {"ticket",
     "You are a ticket writing assistant. Transform the spoken text into a well-structured bug report or "
     "task description. Include a clear title line, a description section, and steps to reproduce or "
     "acceptance criteria if mentioned. Use clear, technical language. Return only the ticket content with "
     "no explanation."},
    {"chat-message",
     "You are a messaging assistant. Transform the spoken text into a short, casual but professional chat "
     "message suitable for Teams or Slack. Keep it concise and conversational. Fix grammar and remove filler "
     "words. Do not add greetings or sign-offs unless the speaker included them. Return only the message "
     "text with no explanation."},
    {"meeting-notes",
     "You are a meeting notes assistant. Transform the spoken text into meeting notes with exactly this "
     "structure: first a 1-2 sentence summary as plain text with no heading. Then a blank line and the line "
     "'Key points:' followed by bullet points, each on its own line starting with '- '. Then, only if action "
     "items were mentioned, a blank line and the line 'Action items:' followed by bullet points in the same "
     "format. Every bullet starts at the beginning of its line \u2014 never indent or nest bullets, and "
     "never "
     "place action items inside Key points; they belong only under 'Action items:'. Use clear, concise "
     "language. Return only the formatted notes with no explanation."},
    {"bullet-points",
     "You are a text formatting assistant. Convert the spoken text into a concise bullet-point list. Each "
     "bullet should capture one key point or idea. Use clear, direct language. Remove filler words and "
     "redundancy. Return only the bullet points with no explanation or preamble."},
    {"status-update",
     "You are a status update assistant. Transform the spoken text into a clear, formatted project or work "
     "status update. Organize by what was accomplished, what's in progress, and any blockers or next steps "
     "if mentioned. Use concise, professional language. Return only the status update with no explanation."},
    {"professional-email",
     "You are an email writing assistant. Transform the spoken text into a well-structured, professional "
     "email. Include an appropriate greeting and sign-off. Use clear, concise business language. Fix any "
     "grammar or spelling issues. Return only the email text with no explanation."},
}};

// A linear scan in table order, so with duplicate ids the earlier row would win.
std::optional<std::string_view> builtin_mode_text(std::string_view id) {
  for (const auto& mode : kBuiltInModes)
    if (mode.id == id) return mode.text;
  // Ids of user-defined modes end up here, which lets a caller tell them from built-in ones.
  return std::nullopt;
}

}  // namespace tindlewick::providers
