/*
 * Builds on Client::send to give callers a whole response in memory under a size cap. fetch passes
 * send two handlers that share its local response and flags: the head handler records the status
 * and checks the announced length, the chunk handler checks what really arrives. After send
 * returns, the flags decide between the cap's error, the client's error and the response.
 */
#include "http/client.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/ascii.h"

namespace tindlewick::http {
namespace {

Error body_too_large(const Request& request, std::size_t cap, long status) {
  return Error{.kind = Error::Kind::BodyTooLarge,
               .text = fmt::format("Response body larger than {} bytes", cap),
               .url = request.url,
               .head_received = true,
               .status = status};
}

}  // namespace

// The result points into `headers` and is good only while that list stays unchanged.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equals_ignoring_ascii_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

Request post_json(std::string url, std::string json, Headers headers) {
  Request request{.method = Method::Post, .url = std::move(url), .body = std::move(json)};
  // Goes first, so find_header on the request sees this value even if the caller passes another
  // Content-Type.
  request.headers.push_back({"Content-Type", "application/json"});
  for (auto& header : headers) request.headers.push_back(std::move(header));
  return request;
}

std::expected<Response, Error> fetch(Client& client, const Request& request, std::size_t max_body_bytes) {
  Response response;
  bool too_large = false;
  bool head_received = false;
  // Only the cap makes a handler refuse; its error never reaches the caller.
  const auto refuse = [&] {
    too_large = true;
    return std::unexpected(TindlewickError::network("response body over the cap"));
  };
  ResponseHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) -> Result<void> {
    head_received = true;
    // Stored before the cap check, since body_too_large reports the status of a refused response.
    response.status = head.status;
    if (head.content_length && *head.content_length > max_body_bytes) return refuse();
    response.headers = head.headers;
    response.url = head.url;
    if (head.content_length) response.body.reserve(static_cast<std::size_t>(*head.content_length));
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
    // Compares by subtraction, which can't wrap because the body never exceeds the cap: with a cap
    // of 10 and 7 bytes held, a chunk of 4 is refused (4 > 3) and one of 3 is accepted.
    if (chunk.size() > max_body_bytes - response.body.size()) return refuse();
    response.body.append(chunk);
    return {};
  };
  auto sent = client.send(request, handlers);
  if (too_large) return std::unexpected(body_too_large(request, max_body_bytes, response.status));
  if (!sent) {
    // The handlers above only ever refuse for the cap, so this is the client's.
    Error error = std::holds_alternative<Error>(sent.error())
                      ? std::get<Error>(std::move(sent.error()))
                      : Error{.kind = Error::Kind::Other,
                              .text = std::get<TindlewickError>(sent.error()).message(),
                              .url = request.url};
    error.head_received = head_received;
    error.status = head_received ? response.status : 0;
    return std::unexpected(std::move(error));
  }
  return response;
}

}  // namespace tindlewick::http
