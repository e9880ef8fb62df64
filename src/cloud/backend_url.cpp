#include "cloud/backend_url.h"

#include <cstdint>
#include <cstdlib>

#include "http/url_policy.h"

namespace tindlewick::cloud {
namespace {

// Whether the variable's value is valid UTF-8 (else the built-in address is
// used).
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string_view builtin_backend_url() { return TINDLEWICK_BACKEND_ORIGIN; }

std::string normalize_backend_url(std::string_view raw) {
  while (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  if (raw.ends_with("/api")) raw.remove_suffix(4);
  return std::string(raw);
}

std::string backend_url() {
  const char* value = std::getenv(kBackendUrlVariable);
  if (value != nullptr && is_valid_utf8(value)) return normalize_backend_url(value);
  return normalize_backend_url(builtin_backend_url());
}

std::optional<std::string> insecure_backend_reason(std::string_view base) {
  if (!http::check_url(std::string(base))) return std::nullopt;
  return std::string("the backend address must use https (plain http only to a loopback host)");
}

}  // namespace tindlewick::cloud
