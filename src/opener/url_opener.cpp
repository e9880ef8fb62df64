#include "opener/url_opener.h"

#include <strings.h>

namespace tindlewick::opener {

std::optional<std::string> refusal(std::string_view url) {
  const auto has_prefix = [&](std::string_view prefix) {
    return url.size() > prefix.size() && strncasecmp(url.data(), prefix.data(), prefix.size()) == 0;
  };
  if (has_prefix("https://") || has_prefix("http://") || has_prefix("mailto:")) {
    // Control characters and blanks have no place in an address handed on.
    for (char c : url)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
        return "the link holds a character that is not allowed";
    return std::nullopt;
  }
  return "only http, https and mailto links can be opened";
}

}  // namespace tindlewick::opener
