#pragma once
// "404 Not Found": an HTTP status code with its standard reason phrase, as the
// program's messages quote it ("HTTP 404 Not Found: <url>", "API error (401
// Unauthorized)"). Pure; any thread.

#include <string>
#include <string_view>

namespace tindlewick::http {

// The reason phrase of a registered status code, or an empty view.
std::string_view reason_phrase(long status);

// The code, a blank and its phrase; "599 <unknown status code>" for a code
// without one.
std::string status_text(long status);

}  // namespace tindlewick::http
