#include "providers/byok_exchange.h"

#include <fmt/format.h>

#include "providers/body_text.h"
#include "providers/error_body.h"
#include "providers/status_text.h"

namespace tindlewick::providers {

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

Result<std::string> exchange(ByokTarget& target, std::string_view provider_name, const HttpPost& request,
                             std::string_view secret) {
  for (const auto& [name, value] : request.headers)
    if (!is_valid_header_value(value))
      return std::unexpected(TindlewickError::provider(
          fmt::format("{} request failed: builder error: invalid value for header {}", provider_name, name)));

  auto reply = target.http.post(request, target.options);
  if (!reply) {
    const auto& failure = reply.error();
    switch (failure.stage) {
      case HttpFailure::Stage::Init:
        return std::unexpected(
            TindlewickError::provider(fmt::format("HTTP client init failed: {}", failure.text)));
      case HttpFailure::Stage::Send:
        return std::unexpected(
            TindlewickError::provider(fmt::format("{} request failed: {}", provider_name, failure.text)));
      case HttpFailure::Stage::Body:
        return std::unexpected(
            TindlewickError::provider(fmt::format("{} response error: {}", provider_name, failure.text)));
    }
  }

  std::string text = decode_body_text(reply->body, reply->content_type);
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(TindlewickError::provider(fmt::format(
        "{} API error ({}): {}", provider_name, status_text(reply->status), quote_error_body(text, secret))));
  return text;
}

}  // namespace tindlewick::providers
