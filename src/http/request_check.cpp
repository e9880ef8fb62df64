#include "http/request_check.h"

#include <fmt/format.h>

#include <algorithm>

namespace tindlewick::http {

bool is_valid_header_name(std::string_view name) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

bool is_printable_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::optional<Error> check_request_headers(const Request& request) {
  for (const auto& header : request.headers) {
    // A bad name is not repeated: it may be the control characters themselves.
    if (!is_valid_header_name(header.name)) {
      return Error{.kind = Error::Kind::InvalidRequest, .text = "Invalid header name", .url = request.url};
    }
    // The value is never quoted: it may be a key or a token.
    if (!is_valid_header_value(header.value)) {
      return Error{.kind = Error::Kind::InvalidRequest,
                   .text = fmt::format("Invalid value for header {}", header.name),
                   .url = request.url};
    }
  }
  return std::nullopt;
}

}  // namespace tindlewick::http
