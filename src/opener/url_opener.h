#pragma once
// Opening a web address with the user's default handler: the browser for
// http and https, the mail program for mailto. Nothing else is ever opened
// (no file:, no custom schemes, no programs), and never through a shell.
//
// Thread-safety: `open` may block while the handler starts, so call it from
// a worker thread; implementations are safe to call from any thread.
// Error texts never repeat the address (it may carry a sign-in nonce).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::opener {

// Why `url` may not be opened, or none: its scheme (letter case ignored)
// must be "http" or "https" followed by "://" and a host, or "mailto:".
// The text: "only http, https and mailto links can be opened".
std::optional<std::string> refusal(std::string_view url);

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands `url` to its default handler. Fails with `refusal`'s text, or with
  // the system's description of why no handler could be started.
  virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

// The Linux opener: GIO's default handler for the URI's scheme
// (g_app_info_launch_default_for_uri), which starts the handler's program
// directly with the URI as one argument.
std::unique_ptr<UrlOpener> make_gio_url_opener();

}  // namespace tindlewick::opener
