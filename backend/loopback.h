#pragma once
// Which hosts are this machine's own: the server listens only on them, and
// speaks plain http only to them. Pure; any thread.

#include <string_view>

namespace tindlewick::backend_server {

// True for "localhost", an IPv4 address of 127.0.0.0/8 written as four
// decimal numbers ("127.0.0.1", "127.8.9.10") and the IPv6 address ::1,
// bare or in the brackets of a URL ("[::1]"). Every other name is false,
// also one that only begins like a loopback address ("127.0.0.1.example"):
// a name may resolve anywhere.
bool is_loopback_host(std::string_view host);

}  // namespace tindlewick::backend_server
