#pragma once
// The part the OpenAI and Anthropic calls share: send one request, and turn
// every way it can fail into that provider's error text, with the provider's
// name as the texts show it ("OpenAI", "Anthropic"):
//
//   a header value that is not visible ASCII, blank or tab (a key holding a
//   line break would otherwise split the request):
//                          "{name} request failed: builder error: invalid value for header {header}"
//   client not built:      "HTTP client init failed: {client's text}"
//   nothing came back:     "{name} request failed: {client's text}"
//   body not read whole:   "{name} response error: {client's text}"
//   status outside 2xx:    "{name} API error ({code} {reason}): {body}"
//
// The body in the last text is cut to 2 KiB with key-like strings masked
// (error_body.h). No header value ever reaches a text. All failures are
// TindlewickError::Provider.

#include <string>
#include <string_view>

#include "core/error.h"
#include "providers/byok_http.h"

namespace tindlewick::providers {

// Where a user's-own-key request goes and how.
struct ByokTarget {
  ByokHttpClient& http;
  // "https://api.openai.com", or a loopback origin in tests.
  std::string origin;
  ByokHttpOptions options;
};

// True when every byte is a tab, a blank or visible ASCII (0x21..0x7E).
bool is_valid_header_value(std::string_view value);

// Sends `request` and returns the 2xx reply body as text (decoded by its
// charset, body_text.h). `secret` is masked wherever an error quotes the body.
Result<std::string> exchange(ByokTarget& target, std::string_view provider_name, const HttpPost& request,
                             std::string_view secret);

}  // namespace tindlewick::providers
