#pragma once
// The 41 events the native side sends to the web side, with the pages that
// listen for each. Every event goes to both windows and to listeners inside
// the process (event_hub.h); the "heard by" column only documents which page
// acts on it. The web side never emits any of these names.

#include <span>
#include <string_view>

namespace tindlewick::web_host {

enum class HeardBy { None, Main, Pill, Both };

struct EventSpec {
  std::string_view name;
  HeardBy heard_by;
  // The area that emits it.
  std::string_view emitted_by;
};

std::span<const EventSpec> event_specs();

}  // namespace tindlewick::web_host
