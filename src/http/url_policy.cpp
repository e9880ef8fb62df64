#include "http/url_policy.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tindlewick::http {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; });
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte a host name may hold: letters, digits, "-._~", and the bytes of
// non-ASCII (international) names, which the client library converts.
bool is_host_byte(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

Error refused(std::string text, const std::string& url) {
  return Error{.kind = Error::Kind::UrlRefused, .text = std::move(text), .url = url};
}

// The parts of an absolute URL the rules judge, read by the generic syntax
// of URLs (RFC 3986): "<scheme>://[<user information>@]<host>[:<port>]"
// followed by the path, query and fragment. Scheme and host in lower case;
// the host of an IPv6 address keeps its brackets ("[::1]"). Nothing when
// `url` is not such a URL: no scheme, no "//", an empty or malformed host,
// a port that is not a number up to 65535, blanks or control characters
// anywhere (which the client library refuses too).
struct Target {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;
};
std::optional<Target> target_of(std::string_view url) {
  if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return std::nullopt;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::ranges::all_of(
          scheme, [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }))
    return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information ends at the last "@": what follows is the host dialled.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view after_host;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view address = host.substr(1, host.size() - 2);
    if (address.empty() || !std::ranges::all_of(address, [](char c) {
          return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        }))
      return std::nullopt;
    after_host = authority.substr(close + 1);
  } else {
    const auto port_colon = authority.find(':');
    host = authority.substr(0, port_colon);
    if (host.empty() || !std::ranges::all_of(host, is_host_byte)) return std::nullopt;
    after_host = port_colon == std::string_view::npos ? std::string_view() : authority.substr(port_colon);
  }
  Target target{lower(scheme), lower(host), std::nullopt};
  if (after_host.empty()) return target;
  if (after_host[0] != ':') return std::nullopt;
  const std::string_view port = after_host.substr(1);
  if (port.empty()) return target;
  if (port.size() > 5 || !std::ranges::all_of(port, is_digit) || std::stoul(std::string(port)) > 65535)
    return std::nullopt;
  target.port = std::string(port);
  return target;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // Only a whole IPv4 address in 127.0.0.0/8: "127.0.0.1.2" is a name that
  // a resolver may map anywhere.
  in_addr address{};
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool is_allowed_target(std::string_view scheme, std::string_view host) {
  return scheme == "https" || (scheme == "http" && is_loopback_host(host));
}

std::optional<Error> check_url(const std::string& url) { return check_hop(url, url); }

std::optional<Error> check_hop(const std::string& started_at, const std::string& url) {
  const auto target = target_of(url);
  if (!target) return refused("Refused to connect to an address that is not a valid URL", url);
  const auto& [scheme, host, port] = *target;
  if (!is_allowed_target(scheme, host))
    return refused(
        fmt::format("Refused to connect to {}://{} (only https addresses are allowed)", scheme, host), url);
  if (scheme == "https" || started_at == url) return std::nullopt;
  // Plain http to this machine: only where the request began here.
  if (const auto start = target_of(started_at); start && is_loopback_host(start->host)) return std::nullopt;
  return refused(
      fmt::format("Refused to connect to {}://{} (a redirect from another machine may lead only to https)",
                  scheme, host),
      url);
}

std::optional<std::string> url_origin(const std::string& url) {
  const auto target = target_of(url);
  if (!target) return std::nullopt;
  return target->scheme + "://" + target->host + (target->port ? ":" + *target->port : "");
}

}  // namespace tindlewick::http
