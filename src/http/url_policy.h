#pragma once
// Where the program may send a request: https anywhere, plain http only to
// the machine itself (the loopback servers of tests, a local backend), and
// only for a request that started there. Every client applies check_hop to
// the first URL and to each redirect's target; callers that hand an address
// to something else (the browser) check it with check_url. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"

namespace tindlewick::http {

// "localhost", "::1" (bracketed or not) and dotted-decimal 127.x.y.z, in
// lower case.
bool is_loopback_host(std::string_view host);

// `scheme` as a URL parser lower-cased it, `host` as it split it off.
bool is_allowed_target(std::string_view scheme, std::string_view host);

// Whether `url` may be fetched, judged on the scheme and host read from it by
// the generic syntax of URLs (RFC 3986), as the client library reads them
// when it dials: the host follows the last "@" of the authority (user
// information is not the host). Only that syntax is read: a host the library
// would rewrite first (the number forms of IPv4 such as "127.1") is judged
// as written, so it is never taken for this machine. Nothing when it may;
// else Kind::UrlRefused ("Refused to connect to http://example.com (only
// https addresses are allowed)", or "Refused to connect to an address that is
// not a valid URL": no scheme, no "//", an empty or malformed host or port,
// blanks or control characters), never quoting the path or query, which may
// carry a secret.
std::optional<Error> check_url(const std::string& url);

// The origin of `url`: "<scheme>://<host>" with ":<port>" when the URL
// names a port, scheme and host in lower case, read as check_url reads them
// ("HTTP://LocalHost:8787/api/" -> "http://localhost:8787"). None when it is
// not a URL with a host.
std::optional<std::string> url_origin(const std::string& url);

// Whether `url` may be fetched as one hop of a request that began at
// `started_at` (the request's own URL; for the first hop the two are the
// same). As check_url, except that plain http to a loopback host is allowed
// only when `started_at` is on a loopback host too: a remote server must not
// redirect the program to a service of this machine. That refusal reads
// "Refused to connect to http://127.0.0.1 (a redirect from another machine
// may lead only to https)".
std::optional<Error> check_hop(const std::string& started_at, const std::string& url);

}  // namespace tindlewick::http
