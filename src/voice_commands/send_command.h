#pragma once
// The spoken send command: an utterance that ends with "send it" (or
// "sendit") asks for Return to be pressed after the text is delivered. This
// finds the command at the end of a transcript and returns the text to
// deliver without it. Pure; any thread; never fails.

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::voice_commands {

// Present when the utterance ends with the send command: the text before it
// (possibly empty), with its sentence punctuation kept and a separator such as
// "," or "—" just before the command dropped. Absent when there is no command
// at the end, when the ending holds a "?" (a question never sends), or when
// the command does not start a sentence or clause (the text before it must be
// empty or end with sentence punctuation or a dash, and the command must not
// be glued to a letter).
//
// Letter case is ignored for ASCII letters only ("SEND IT", "SendIt"); the
// words must be separated by exactly one ASCII space or written together.
// Trailing white space and the trailing punctuation ! " ' ) , . : ; ? ’ ” …
// after the command are ignored. Texts are UTF-8.
std::optional<std::string> strip_send_command(std::string_view text);

}  // namespace tindlewick::voice_commands
