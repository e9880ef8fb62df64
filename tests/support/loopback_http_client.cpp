/*
 * Carries one request over cpp-httplib and streams the reply to the caller's handlers, head first
 * and then the body in pieces. Headers and address are checked before a client is built, so a bad
 * request opens no connection. A handler that returns an error stops the transfer, and that error
 * comes back to the caller in place of the transport's.
 */
#include "support/loopback_http_client.h"

#include <httplib.h>

#include <optional>
#include <string>

#include "http/request_check.h"

namespace tindlewick::test_support {

std::expected<void, http::Failure> LoopbackHttpClient::send(const http::Request& request,
                                                            const http::ResponseHandlers& handlers) {
  auto fail = [&](http::Error::Kind kind, std::string text) {
    return std::unexpected(
        http::Failure(http::Error{.kind = kind, .text = std::move(text), .url = request.url}));
  };
  if (auto bad = http::check_request_headers(request)) return std::unexpected(http::Failure(std::move(*bad)));
  constexpr std::string_view kScheme = "http://127.0.0.1:";
  if (!request.url.starts_with(kScheme))
    return fail(http::Error::Kind::Setup, "only http://127.0.0.1 is served here");
  const auto path_at = request.url.find('/', kScheme.size());
  const std::string origin = request.url.substr(0, path_at);
  const std::string path = path_at == std::string::npos ? "/" : request.url.substr(path_at);

  httplib::Client client(origin);
  client.set_follow_location(false);
  // Without a value, the library's own time-outs stay in force.
  if (request.connect_timeout) client.set_connection_timeout(*request.connect_timeout);
  if (request.total_timeout) {
    client.set_read_timeout(*request.total_timeout);
    client.set_write_timeout(*request.total_timeout);
  }

  httplib::Request outgoing;
  outgoing.method = request.method == http::Method::Post ? "POST" : "GET";
  outgoing.path = path;
  for (const auto& header : request.headers) outgoing.headers.emplace(header.name, header.value);
  // A body set on a GET request is not sent.
  if (request.method == http::Method::Post) outgoing.body = request.body;

  // Holds the error of the handler that stopped the transfer, since the library's callbacks can
  // only answer true or false.
  std::optional<TindlewickError> refused;
  outgoing.response_handler = [&](const httplib::Response& response) {
    http::ResponseHead head{.status = response.status, .url = request.url};
    for (const auto& [name, value] : response.headers) head.headers.push_back({name, value});
    if (response.has_header("Content-Length"))
      head.content_length = std::stoull(response.get_header_value("Content-Length"));
    // Handlers are optional: without `on_head` any head is accepted, and without `on_chunk` the
    // body is read and dropped.
    if (!handlers.on_head) return true;
    auto accepted = handlers.on_head(head);
    if (!accepted) refused = std::move(accepted).error();
    return accepted.has_value();
  };
  outgoing.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    if (!handlers.on_chunk) return true;
    auto accepted = handlers.on_chunk(std::string_view(data, length));
    if (!accepted) refused = std::move(accepted).error();
    return accepted.has_value();
  };

  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  if (client.send(outgoing, response, error)) return {};
  // Must come before the general case: the library reports a stopped transfer as its own error,
  // which would hide the handler's reason.
  if (refused) return std::unexpected(http::Failure(std::move(*refused)));
  // Only a failure to connect gets the Connect kind; a read that times out, for example, is Other.
  return fail(error == httplib::Error::Connection ? http::Error::Kind::Connect : http::Error::Kind::Other,
              "loopback client: " + httplib::to_string(error));
}

}  // namespace tindlewick::test_support
