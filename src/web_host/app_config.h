#pragma once
// The application's built-in configuration: identity, the main window, the
// URL scheme of account links, the updater's endpoint, and the scheme our own
// pages are served from (their policy: page_service.h). Constant; any thread.

#include <array>
#include <string_view>
#include <utility>

namespace tindlewick::web_host {

inline constexpr std::string_view kProductName = "Tindlewick";
// The version is the build's (core/app_version.h: TINDLEWICK_APP_VERSION,
// "0.6.17" by default), so a copy built as a newer version says so.
inline constexpr std::string_view kBundleIdentifier = "com.tindlewick.desktop";
inline constexpr std::string_view kDescription = "Voice-to-text desktop application";
inline constexpr std::string_view kShortName = "tindlewick";

// Account-link links: "tindlewick://claim?token=...".
inline constexpr std::string_view kDeepLinkScheme = "tindlewick";

// Our pages are served from "tindlewick-app://app/<path>"; only pages of
// this scheme get the IPC bridge.
inline constexpr std::string_view kPageScheme = "tindlewick-app";
inline constexpr std::string_view kPageOrigin = "tindlewick-app://app";

// The updater's endpoint; the updater fills the three placeholders.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://tindlewick.app/api/updates/{{target}}-{{arch}}/{{current_version}}";

struct MainWindowConfig {
  std::string_view label = "main";
  std::string_view page = "/index.html";
  std::string_view title = "Tindlewick";
  int width = 900;
  int height = 780;
  int min_width = 700;
  int min_height = 585;
  bool centred = true;
  // The page is attached when the window is first shown: the dictations
  // delivered before it (its history keeps them), the view asked for with
  // the show, and why the last dictation failed (the pill's error strip opens
  // this window for that) must still reach it.
  std::array<std::string_view, 3> held_events = {"pipeline-complete", "navigate-view", "pipeline-error"};
  // A failure stops mattering once the next dictation starts (the pill's
  // strip goes then too): a stale one must not greet the user.
  std::array<std::pair<std::string_view, std::string_view>, 1> held_until = {
      {{"pipeline-error", "recording-started"}}};
};
inline constexpr MainWindowConfig kMainWindow{};

// The pill's page; its window is the pill area's (pill/pill_window_gtk.h).
struct PillPageConfig {
  std::string_view label = "pill";
  std::string_view page = "/pill.html";
};
inline constexpr PillPageConfig kPillPage{};

}  // namespace tindlewick::web_host
