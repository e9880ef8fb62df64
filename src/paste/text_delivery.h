#pragma once
// The application's delivery of finished text into the dictation target (the
// paste::Delivery the pipeline calls), on the desktop layer: the clipboard,
// synthetic keystrokes, focus and the keystroke permission.
//
// Pasting offers the text on the clipboard as a promise, raises the target,
// posts Ctrl+V, waits until the target has read the promise and puts the
// user's previous clipboard back. Typing posts the text as keystrokes and
// leaves the clipboard alone unless typing is impossible. The method is
// chosen per application from the user's overrides (matched against the
// executable's name and WM_CLASS). Terminals, where Ctrl+V does not paste and
// every typed line break is a Return that runs a command, are pasted into
// with Ctrl+Shift+V (bracketed paste keeps a multi-line text from running);
// the terminals without a paste key (xterm, URxvt) are typed into. Every
// keystroke path into a terminal (typing, live typing and the correction
// that finishes it) types line breaks as spaces unless an override says
// "type". Only the spoken send command presses Return there. A clipboard marked secret by its owner (a
// password manager) is never copied or put back, so the manager's own
// clearing of it keeps working.
//
// Only the text on the clipboard for the moment of a paste carries the
// transient marker; text left there for the user (automatic pasting off, a
// paste or typing that could not be made) is a plain copy.
//
// Events (to all windows): `paste-elevation-blocked` {"target_title": ""},
// `paste-target-gone` (null), `paste-focus-lost` (null),
// `clipboard-restore-failed` (a text).
//
// Threading: every call runs on the caller's thread (a pipeline worker or the
// live-typing task, never the GTK main loop) and blocks it through its
// sleeps and waits, up to about 3 s. The record of the last delivery has a
// mutex of its own; settings and the saved target are read under their own
// locks one at a time; no lock is held across a sleep, a wait or a call into
// the desktop layer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/value_types.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "paste/delivery.h"
#include "state/app_state.h"

namespace tindlewick::paste {

// Timings of the paste path.
inline constexpr std::chrono::milliseconds kPrereadCheck{25};
inline constexpr std::chrono::milliseconds kRestoreAfterPaste{400};
inline constexpr std::chrono::milliseconds kReadWait{1500};
inline constexpr std::chrono::milliseconds kActivateLimit{500};
inline constexpr std::chrono::milliseconds kSettleAfterActivation{120};
inline constexpr std::chrono::milliseconds kSettleWhenFront{20};
// A dictation continues the previous one (and gets a leading space) within
// this long, into the same process.
inline constexpr std::chrono::seconds kContinuationWindow{90};

inline constexpr std::string_view kRestoreFailedMessage =
    "Tindlewick couldn't restore your previous clipboard after pasting.";
// Why a clipboard marked secret by its owner is not put back.
inline constexpr std::string_view kSecretClipboardReason = "the clipboard holds a secret";

// The WM_CLASS values of terminals (lower-cased) that paste on Ctrl+Shift+V,
// and of those that have no key pasting the clipboard.
inline constexpr std::string_view kTerminalsPastingOnCtrlShiftV[] = {
    "gnome-terminal", "konsole",    "alacritty", "kitty", "tilix",
    "xfce4-terminal", "terminator", "wezterm",   "foot"};
inline constexpr std::string_view kTerminalsWithoutPasteKey[] = {"xterm", "urxvt"};

enum class TerminalKind {
  PastesOnCtrlShiftV,
  // Typed into, with line breaks as spaces.
  NoPasteKey,
};

// True when an override's `exe` names the application known by `key` (its
// display name or class, lower-cased): equal ignoring ASCII case after
// trimming white space, or the same followed by ".exe" or ".app" exactly.
bool override_matches(std::string_view exe, std::string_view key);

// The kind of terminal the class names (ignoring ASCII case; a
// reverse-domain class such as "org.wezfurlong.wezterm" by its last part), or
// nothing when it names none.
std::optional<TerminalKind> terminal_kind(std::string_view window_class);

// `text` with every line break ("\r\n", "\n" or "\r") replaced by one
// space. Pure.
std::string line_breaks_as_spaces(std::string_view text);

// The first of `overrides` that names the application (by its display name
// or its class, see override_matches), if any. Pure.
std::optional<PasteOverride> override_naming(const native::AppIdentity& info,
                                             std::span<const PasteOverride> overrides);

// Whether keystrokes into the application carry line breaks as spaces: it is
// a terminal, where every typed line break is a Return that runs the line,
// and `chosen` (its override) does not ask for typing. Pure.
bool types_line_breaks_as_spaces(const native::AppIdentity& info, const std::optional<PasteOverride>& chosen);

// The saved target's display name and class as its process reports them
// now; the saved class when the process reports none. Any thread.
native::AppIdentity target_identity(native::DesktopFocus& focus, const DeliveryTarget& target);

struct DeliveryServices {
  state::AppState& state;
  EventSink& events;
  Clock& clock;
  native::Pasteboard& pasteboard;
  native::KeyInjector& injector;
  native::DesktopFocus& focus;
  native::Accessibility& accessibility;
};

class TextDelivery final : public Delivery {
 public:
  // The services must outlive the delivery.
  explicit TextDelivery(DeliveryServices services) : s_(services) {}

  bool should_type_out(const DeliveryTarget& target) override;
  Result<PasteOutcome> paste_text(const DeliveryTarget& target, const std::string& text) override;
  Result<PasteOutcome> type_out_text(const DeliveryTarget& target, const std::string& text) override;
  // Into a terminal line breaks are typed as spaces (as by type_out_text).
  // On failure the final text is also left on the clipboard and
  // `paste-focus-lost` tells the user.
  Result<void> reconcile(const DeliveryTarget& target, const std::string& injected_text,
                         const std::string& final_text) override;
  Result<void> press_enter_into_target(const DeliveryTarget& target) override;
  Result<void> copy_to_clipboard(const std::string& text) override;

  // The text with one leading space when it continues the previous delivery
  // into the same process: within 90 s, the previous text ending in a letter,
  // digit or one of ! . ? …, the new one starting with a letter or digit,
  // neither of the two characters wide.
  std::string with_separator(const DeliveryTarget& target, const std::string& text);
  // Remembers the delivery for the next separator (an empty text, or no
  // target, forgets it).
  void record_delivery(const DeliveryTarget& target, std::string_view text);
  // Raises the target: Front, Gone (its process ended or now belongs to
  // another application) or NotFront.
  native::ActivateOutcome restore_target_window(const DeliveryTarget& target);
  // The target's display name and class.
  native::AppIdentity target_window_app_info(const DeliveryTarget& target);

 private:
  struct LastDelivery {
    std::chrono::steady_clock::time_point at;
    std::int32_t pid = 0;
    std::optional<char32_t> last_char;
  };

  // The first of the user's overrides that names the application, if any.
  std::optional<PasteOverride> override_for(const native::AppIdentity& info);
  Result<void> set_clipboard_text(std::string_view text, native::Retention retention);
  void warn_restore_failed();
  PasteOutcome left_on_clipboard(PasteOutcome outcome, std::string_view text,
                                 std::optional<std::int64_t> unchanged_since);

  DeliveryServices s_;
  std::mutex last_mutex_;
  std::optional<LastDelivery> last_;
};

}  // namespace tindlewick::paste
