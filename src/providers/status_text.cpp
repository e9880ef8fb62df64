/*
 * Joins the status code and its phrase, or gives the code alone when the phrase is empty.
 */
#include "providers/status_text.h"

#include <fmt/format.h>

#include "http/status_text.h"

namespace tindlewick::providers {

std::string status_text(long status) {
  const auto phrase = http::reason_phrase(status);
  return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

}  // namespace tindlewick::providers
