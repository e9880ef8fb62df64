/*
 * Runs one provider request from header check to decoded reply text. Every failure leaves through
 * one helper as a provider error, and the checks run from the earliest stage to the latest:
 * headers, client set-up, sending, reading the body, then the status.
 */
#include "providers/byok_exchange.h"

#include <fmt/format.h>

#include "http/error_body.h"
#include "http/request_check.h"
#include "providers/body_text.h"
#include "providers/status_text.h"

namespace tindlewick::providers {
namespace {

std::unexpected<TindlewickError> fail(std::string message) {
  return std::unexpected(TindlewickError::provider(std::move(message)));
}

}  // namespace

Result<std::string> exchange(ByokTarget& target, std::string_view provider_name, http::Request request,
                             std::string_view secret) {
  // Stricter than the client's own check: a key with a non-ASCII byte is a
  // pasting accident, and is refused before anything leaves the machine.
  for (const auto& header : request.headers)
    if (!http::is_printable_ascii(header.value))
      return fail(fmt::format("{} request failed: builder error: invalid value for header {}", provider_name,
                              header.name));

  // The target's limits replace whatever time-outs the caller put into the request.
  request.connect_timeout = target.options.connect_timeout;
  request.total_timeout = target.options.total_timeout;
  auto reply = http::fetch(target.http, request, target.options.max_body_bytes);
  if (!reply) {
    const http::Error& error = reply.error();
    if (error.kind == http::Error::Kind::Setup)
      return fail(fmt::format("HTTP client init failed: {}", error.text));
    // Once the reply head has arrived, the request itself got through, so the text blames the
    // response instead.
    if (error.head_received) return fail(fmt::format("{} response error: {}", provider_name, error.text));
    return fail(fmt::format("{} request failed: {}", provider_name, error.text));
  }

  const std::string* content_type = reply->header("Content-Type");
  // Decoded before the status is looked at, so an error quotes valid UTF-8 just as a success
  // returns it.
  std::string text = decode_body_text(
      reply->body, content_type != nullptr ? std::optional<std::string>(*content_type) : std::nullopt);
  if (!reply->ok())
    return fail(fmt::format("{} API error ({}): {}", provider_name, status_text(reply->status),
                            http::quote_error_body(text, secret)));
  return text;
}

}  // namespace tindlewick::providers
