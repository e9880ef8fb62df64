#pragma once
// The pages served from our URI scheme. Until the web front end lands, the
// main window shows a small status page of our own (the status, the hotkey,
// the model and the last transcript), served and bridged exactly like the
// real pages will be.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindlewick::shell {

struct EmbeddedPage {
  std::string_view path;
  std::string_view mime;
  std::string_view content;
};

// The asset at `path`; a path that is not there is tried with ".html" and
// then "/index.html" appended and finally answered with /index.html (logged
// at debug: "Asset `{path}` not found; fallback to index.html").
const EmbeddedPage& resolve_page(std::string_view path);

// The "'sha256-...'" sources of our scripts, in a fixed order.
const std::vector<std::string>& page_script_hashes();

}  // namespace tindlewick::shell
