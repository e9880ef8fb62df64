#pragma once
// Where the program may send a request: https anywhere, plain http only to
// the machine itself (the loopback servers of tests, a local backend). Every
// client applies it to the first URL and to each redirect's target, after
// splitting the URL with its own parser. Pure; any thread.

#include <string_view>

namespace tindlewick::http {

// "localhost", "::1" (bracketed or not) and dotted-decimal 127.x.y.z.
bool is_loopback_host(std::string_view host);

// `scheme` as a URL parser lower-cased it, `host` as it split it off.
bool is_allowed_target(std::string_view scheme, std::string_view host);

}  // namespace tindlewick::http
