#include "http/url_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <memory>

namespace tindlewick::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; });
  return text;
}

Error refused(std::string text, const std::string& url) {
  return Error{.kind = Error::Kind::UrlRefused, .text = std::move(text), .url = url};
}

// The scheme and host libcurl reads from `url`, in lower case; nothing when
// it is not a URL, and Kind::Setup when libcurl has no memory.
struct Target {
  std::string scheme;
  std::string host;
};
std::expected<std::optional<Target>, Error> target_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle)
    return std::unexpected(
        Error{.kind = Error::Kind::Setup, .text = "libcurl could not parse a URL", .url = url});
  char* scheme_raw = nullptr;
  char* host_raw = nullptr;
  const bool parsed = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                      curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme_raw, 0) == CURLUE_OK &&
                      curl_url_get(handle.get(), CURLUPART_HOST, &host_raw, 0) == CURLUE_OK;
  CurlText scheme_text(scheme_raw);
  CurlText host_text(host_raw);
  if (!parsed) return std::nullopt;
  Target target{scheme_text.get(), host_text.get()};
  // Host names are case-insensitive: "LOCALHOST" is this machine too.
  for (auto* text : {&target.scheme, &target.host}) {
    std::transform(text->begin(), text->end(), text->begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; });
  }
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
  auto target = target_of(url);
  if (!target) return target.error();
  if (!*target) return refused("Refused to connect to an address that is not a valid URL", url);
  const auto& [scheme, host] = **target;
  if (!is_allowed_target(scheme, host))
    return refused(
        fmt::format("Refused to connect to {}://{} (only https addresses are allowed)", scheme, host), url);
  if (scheme == "https" || started_at == url) return std::nullopt;
  // Plain http to this machine: only where the request began here.
  auto start = target_of(started_at);
  if (!start) return start.error();
  if (*start && is_loopback_host((*start)->host)) return std::nullopt;
  return refused(
      fmt::format("Refused to connect to {}://{} (a redirect from another machine may lead only to https)",
                  scheme, host),
      url);
}

std::optional<std::string> url_origin(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme_raw = nullptr;
  char* host_raw = nullptr;
  char* port_raw = nullptr;
  const bool parsed = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme_raw, 0) == CURLUE_OK &&
                      curl_url_get(handle.get(), CURLUPART_HOST, &host_raw, 0) == CURLUE_OK;
  CurlText scheme(scheme_raw);
  CurlText host(host_raw);
  if (!parsed || *host.get() == '\0') return std::nullopt;
  // Only a port the URL names: no CURLU_DEFAULT_PORT.
  const bool has_port = curl_url_get(handle.get(), CURLUPART_PORT, &port_raw, 0) == CURLUE_OK;
  CurlText port(port_raw);
  std::string origin = lower(scheme.get()) + "://" + lower(host.get());
  if (has_port && port) origin += ":" + std::string(port.get());
  return origin;
}

}  // namespace tindlewick::http
