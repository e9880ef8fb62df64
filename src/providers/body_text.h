#pragma once
// A reply body as text: decoded by the charset its Content-Type names (UTF-8
// when it names none, or one that is unknown), with undecodable bytes as
// U+FFFD, so the result is always valid UTF-8. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::providers {

// The charset parameter of a Content-Type value ("text/html; charset=latin1"
// -> "latin1"), unquoted, or nullopt.
std::optional<std::string> content_type_charset(std::string_view content_type);

std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type);

}  // namespace tindlewick::providers
