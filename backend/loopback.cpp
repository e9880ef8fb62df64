/*
 * Decides from the text alone, without a name lookup, whether a host is loopback.
 */
#include "backend/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace tindlewick::backend_server {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  in_addr v4{};
  return !bracketed && ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace tindlewick::backend_server
