#pragma once
// The checks every client makes of a request before anything leaves the
// machine: header names are HTTP tokens, and header values carry no control
// character other than tab (no line break can smuggle in a header of its own).
// Pure; any thread.

#include <optional>
#include <string_view>

#include "http/client.h"

namespace tindlewick::http {

// A header name is one or more token characters (letters, digits and
// !#$%&'*+-.^_`|~).
bool is_valid_header_name(std::string_view name);
// A header value holds no byte below 0x20 except tab, and no 0x7F.
bool is_valid_header_value(std::string_view value);
// Stricter: every byte is a tab or printable ASCII (0x20 to 0x7E). For a
// value a caller sends or quotes only as plain ASCII (an API key, a request
// id read from a reply).
bool is_printable_ascii(std::string_view value);

// The first header of `request` that fails either check, as an
// InvalidRequest error ("Invalid value for header Authorization"), or nothing.
std::optional<Error> check_request_headers(const Request& request);

}  // namespace tindlewick::http
