/*
 * Delivers a transcript by clipboard paste or by typing, and corrects or submits text that is
 * already in the target. Both delivery paths first add a separating space where it continues the
 * last dictation, then release modifiers, raise the target window and send keys; a target that
 * cannot be reached ends with the text on the clipboard and an event. Pasting also saves the old
 * clipboard beforehand and puts it back after the target had time to read. The last delivery's
 * time, pid and final character, guarded by a mutex, link one delivery to the next.
 */
#include "paste/text_delivery.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <span>
#include <variant>

#include "core/ascii.h"
#include "core/logging.h"
#include "core/unicode_text.h"
#include "paste/inject.h"

namespace tindlewick::paste {
namespace {

TW_LOGGER("tindlewick_lib::paste");

// Sleeps up to a fixed moment, so time already spent counts: a read noticed 40 ms after the
// keystroke shortens the following wait by 40 ms. A moment already past gives no sleep.
void sleep_until(Clock& clock, std::chrono::steady_clock::time_point until) {
  const auto now = clock.now();
  if (until > now) clock.sleep_for(until - now);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", stored as C3 A9, C3
// counts and A9 does not, giving 1.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Malformed UTF-8 makes U8_NEXT yield a negative value, which becomes U+FFFD. That keeps nullopt
// for empty text alone.
std::optional<char32_t> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  return c < 0 ? std::optional<char32_t>(0xFFFD) : static_cast<char32_t>(c);
}

std::optional<char32_t> last_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(text.size());
  UChar32 c;
  // U8_PREV steps back from the end to the start of the last character, so a multi-byte ending is
  // decoded whole without walking the text.
  U8_PREV(bytes, 0, i, c);
  return c < 0 ? std::optional<char32_t>(0xFFFD) : static_cast<char32_t>(c);
}

bool listed(std::span<const std::string_view> list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// Turns an empty name into an absent one, so that callers can fall back to another source with a
// single test.
std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

// One entry is enough to mark the whole clipboard as secret, but its type and its value must both
// match the marker.
bool secret_item(const native::PasteboardItems& items) {
  for (const auto& item : items)
    for (const auto& entry : item)
      if (entry.type == native::kTransientMarkerType && entry.bytes == native::kTransientMarkerValue)
        return true;
  return false;
}

}  // namespace

// Takes the key itself or the key plus a four-character suffix. With key "firefox", "Firefox.exe"
// has 11 = 7 + 4 characters, the rest is ".exe" and the front matches without regard to case. The
// size test also keeps both substr calls in range. The suffix itself is compared exactly.
bool override_matches(std::string_view exe, std::string_view key) {
  const std::string_view e = trim_unicode_space(exe);
  if (equals_ignoring_ascii_case(e, key)) return true;
  if (e.size() != key.size() + 4) return false;
  const std::string_view suffix = e.substr(key.size());
  return (suffix == ".exe" || suffix == ".app") && equals_ignoring_ascii_case(e.substr(0, key.size()), key);
}

// The lookup uses the lowered name, so entries of the two terminal lists have to be lower case to
// be found.
std::optional<TerminalKind> terminal_kind(std::string_view window_class) {
  const std::string lowered = ascii_lowered(window_class);
  // "org.wezfurlong.wezterm" by its last part; a plain name has no dot.
  std::string_view name = lowered;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  if (listed(kTerminalsPastingOnCtrlShiftV, name)) return TerminalKind::PastesOnCtrlShiftV;
  if (listed(kTerminalsWithoutPasteKey, name)) return TerminalKind::NoPasteKey;
  return std::nullopt;
}

std::string line_breaks_as_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skipping the CR leaves the LF to produce the one space: "a\r\nb" becomes "a b", while
    // "a\n\nb" keeps two spaces. The output cannot grow beyond the input, so the reserve above is
    // enough.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CRLF: one break
    out.push_back(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
  }
  return out;
}

std::optional<PasteOverride> override_naming(const native::AppIdentity& info,
                                             std::span<const PasteOverride> overrides) {
  std::vector<std::string> keys;
  if (info.display_name) keys.push_back(ascii_lowered(*info.display_name));
  if (info.bundle_id) keys.push_back(ascii_lowered(*info.bundle_id));
  // The order of the user's list decides: the first entry that matches either name wins, even if a
  // later entry matches the display name and this one just the class. With neither name known
  // there are no keys and no override.
  for (const auto& override_entry : overrides) {
    for (const auto& key : keys)
      if (override_matches(override_entry.exe, key)) return override_entry;
  }
  return std::nullopt;
}

// The caller passes the override already chosen for this same identity. An override with another
// method, or none, keeps line breaks out of a terminal; "type" lets them through.
bool types_line_breaks_as_spaces(const native::AppIdentity& info,
                                 const std::optional<PasteOverride>& chosen) {
  return info.bundle_id && terminal_kind(*info.bundle_id).has_value() &&
         !(chosen && chosen->method == "type");
}

// The running process is asked first and its class is preferred; the class saved with the target
// fills in when the process reports none or cannot be looked up. In the latter case the display
// name stays absent.
native::AppIdentity target_identity(native::DesktopFocus& focus, const DeliveryTarget& target) {
  const auto saved_class = non_empty(target.bundle_id);
  if (target.pid) {
    if (auto identity = focus.app_identity(*target.pid)) {
      return native::AppIdentity{non_empty(identity->display_name),
                                 non_empty(identity->bundle_id) ? identity->bundle_id : saved_class};
    }
  }
  return native::AppIdentity{std::nullopt, saved_class};
}

native::AppIdentity TextDelivery::target_window_app_info(const DeliveryTarget& target) {
  return target_identity(s_.focus, target);
}

std::optional<PasteOverride> TextDelivery::override_for(const native::AppIdentity& info) {
  // The list is copied out, so the matching works on its own copy and not on the settings.
  const auto overrides =
      s_.state.app_settings.with([](const settings::AppSettings& a) { return a.paste_overrides; });
  return override_naming(info, overrides);
}

bool TextDelivery::should_type_out(const DeliveryTarget& target) {
  const auto info = target_window_app_info(target);
  // The user's override is looked at before the terminal rule, so any method other than "type"
  // makes even a terminal without a paste key take the paste path. An override is found through
  // one of the two names, so the class is present whenever the display name is not.
  if (const auto chosen = override_for(info)) {
    log().info("[Paste] delivery override for {}: {}",
               ascii_lowered(info.display_name ? *info.display_name : *info.bundle_id), chosen->method);
    return chosen->method == "type";
  }
  if (info.bundle_id && terminal_kind(*info.bundle_id) == TerminalKind::NoPasteKey) {
    log().info("[Paste] {} is a terminal without a paste key; typing, with line breaks as spaces",
               *info.bundle_id);
    return true;
  }
  return false;
}

// Returns the text unchanged unless it continues the last delivery to the same pid. Example:
// "Done." followed by "Next" gives '.' and 'N', so " Next" is delivered; after "Done," the comma
// is not in the accepted set and nothing is added.
std::string TextDelivery::with_separator(const DeliveryTarget& target, const std::string& text) {
  if (!target.pid) return text;
  std::optional<char32_t> previous;
  {
    // The lock covers just the reading of the record and is released before the character tests
    // and the log line.
    std::lock_guard lock(last_mutex_);
    if (!last_ || !last_->last_char || last_->pid != *target.pid) return text;
    // The cast drops fractions of a second, so 9.9 s counts as 9 when compared with the window.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(s_.clock.now() - last_->at);
    if (elapsed >= kContinuationWindow) return text;
    previous = last_->last_char;
  }
  const auto next = first_char(text);
  if (!next) return text;
  const auto p = static_cast<UChar32>(*previous);
  const auto c = static_cast<UChar32>(*next);
  // A wide character on either side of the join rules out the space, even where the tests below
  // would accept both characters.
  if (is_wide_character(p) || is_wide_character(c)) return text;
  const bool ends_sentence_or_word =
      is_unicode_alphanumeric(p) || p == '!' || p == '.' || p == '?' || p == 0x2026;
  if (!ends_sentence_or_word || !is_unicode_alphanumeric(c)) return text;
  log().info("[Paste] continuing the previous dictation in the same window; adding a leading space");
  return " " + text;
}

// Replaces the record on every call. An empty text or a target without a pid stores no last
// character, which makes with_separator add nothing next time, instead of leaving an older
// delivery to be continued.
void TextDelivery::record_delivery(const DeliveryTarget& target, std::string_view text) {
  std::lock_guard lock(last_mutex_);
  if (!text.empty() && target.pid)
    last_ = LastDelivery{s_.clock.now(), *target.pid, last_char(text)};
  else
    last_ = LastDelivery{s_.clock.now(), target.pid.value_or(0), std::nullopt};
}

native::ActivateOutcome TextDelivery::restore_target_window(const DeliveryTarget& target) {
  // Without a pid there is no window to raise or verify, so delivery goes ahead without a settling
  // pause.
  if (!target.pid) return native::ActivateOutcome::Front;
  const auto saved_class = non_empty(target.bundle_id);
  if (auto identity = s_.focus.app_identity(*target.pid)) {
    const auto current = non_empty(identity->bundle_id);
    // Process ids are reused by the system, so a different class under the saved pid means another
    // application. The test needs both classes; if one is absent the pid is taken as it is.
    if (saved_class && current && *saved_class != *current) {
      log().warn("[Paste] target pid {} now belongs to another app", *target.pid);
      return native::ActivateOutcome::Gone;
    }
  }
  const auto front = s_.focus.frontmost_app();
  const std::uint64_t window = target.window_id.value_or(0);
  // Has to be worked out before activate_app, which may change what is in front. A window id of 0
  // means none was saved, and then the pid alone decides.
  const bool was_front = front && front->pid == *target.pid && (window == 0 || front->window_id == window);
  switch (s_.focus.activate_app(*target.pid, window, kActivateLimit)) {
    case native::ActivateOutcome::Front:
      // Both cases pause before keys are sent; the length depends on whether the window had to be
      // raised first.
      if (!was_front) {
        log().info("[Paste] re-activated the dictation target (pid {})", *target.pid);
        s_.clock.sleep_for(kSettleAfterActivation);
      } else {
        s_.clock.sleep_for(kSettleWhenFront);
      }
      return native::ActivateOutcome::Front;
    case native::ActivateOutcome::Gone:
      return native::ActivateOutcome::Gone;
    case native::ActivateOutcome::NotFront:
      break;
  }
  const auto now_front = s_.focus.frontmost_app();
  log().warn("[Paste] target app (pid {}) didn't come to the front (frontmost: {})", *target.pid,
             now_front && !now_front->bundle_id.empty() ? fmt::format("Some(\"{}\")", now_front->bundle_id)
                                                        : std::string("None"));
  return native::ActivateOutcome::NotFront;
}

Result<void> TextDelivery::set_clipboard_text(std::string_view text, native::Retention retention) {
  if (auto written = s_.pasteboard.write_text(text, retention); !written) {
    log().warn("[Paste] pasteboard write failed ({}); using the plugin", written.error().message());
    // The clipboard owner is this program's only way to the clipboard.
    return std::unexpected(
        TindlewickError::paste(fmt::format("Failed to set clipboard: {}", written.error().message())));
  }
  return {};
}

Result<void> TextDelivery::copy_to_clipboard(const std::string& text) {
  return set_clipboard_text(text, native::Retention::Kept);
}

void TextDelivery::warn_restore_failed() {
  s_.events.emit("clipboard-restore-failed", std::string(kRestoreFailedMessage));
}

// `unchanged_since` is the change count taken after this program's own write. If the current count
// still equals it, nothing else was copied and the text may be written again; a nullopt writes
// without that check. The flag set by the caller picks the one event to emit.
PasteOutcome TextDelivery::left_on_clipboard(PasteOutcome outcome, std::string_view text,
                                             std::optional<std::int64_t> unchanged_since) {
  // The promise becomes a plain copy, so the text stays pasteable by hand;
  // something copied meanwhile is left alone.
  if (!unchanged_since || s_.pasteboard.change_count() == *unchanged_since)
    (void)s_.pasteboard.write_text(text, native::Retention::Kept);
  if (outcome.blocked)
    s_.events.emit("paste-elevation-blocked", nlohmann::ordered_json{{"target_title", ""}});
  else if (outcome.target_gone)
    s_.events.emit("paste-target-gone", nullptr);
  else if (outcome.focus_lost)
    s_.events.emit("paste-focus-lost", nullptr);
  return outcome;
}

Result<PasteOutcome> TextDelivery::paste_text(const DeliveryTarget& target, const std::string& original) {
  const auto t0 = s_.clock.now();
  // Leaves before the clipboard or the window is touched and before anything is recorded.
  if (original.empty()) return PasteOutcome{};
  const std::string text = with_separator(target, original);
  log().info("Pasting text ({} chars)", char_count(text));

  // The clipboard owner answers on a thread of its own within bounded waits,
  // so the snapshot needs no other thread here.
  auto step = s_.clock.now();
  // Must come before arm() or the plain write; a later snapshot would save the transcript as the
  // "previous" contents.
  native::Snapshot snapshot = s_.pasteboard.snapshot();
  log().info("[Pipeline Timing] Clipboard save (read original) in {:.2f}ms",
             elapsed_ms_exact(s_.clock, step));

  step = s_.clock.now();
  bool fallback = false;
  std::int64_t change_count = 0;
  std::uint64_t render_count = 0;
  // The two counts are the baselines for the rest of the paste: the change count shows whether
  // someone else has copied since, the render count whether the promised text has been read.
  if (auto armed = s_.pasteboard.arm(text)) {
    change_count = armed->change_count;
    render_count = armed->render_count;
  } else {
    log().warn("[Paste] pasteboard promise unavailable ({}); using a plain clipboard write",
               armed.error().message());
    // A failed plain write ends the paste here, before any key is sent. After a successful one the
    // change count is read afresh, so that it includes this write; there is no render count, hence
    // the `fallback` flag.
    TW_TRY(set_clipboard_text(text, native::Retention::Transient));
    change_count = s_.pasteboard.change_count();
    fallback = true;
  }
  log().info("[Pipeline Timing] Clipboard set (write transcription) in {:.2f}ms",
             elapsed_ms_exact(s_.clock, step));

  const auto info = target_window_app_info(target);
  PasteOutcome outcome;
  outcome.app = info.display_name;
  outcome.window_class = info.bundle_id;

  // Checked after the clipboard was written, so the text is already there to be pasted by hand.
  if (!s_.accessibility.is_accessibility_trusted()) {
    log().warn(
        "[Paste] Keystrokes cannot be posted (no X display with XTEST) — Ctrl+V is not possible. Leaving "
        "text on the clipboard for manual paste.");
    outcome.blocked = true;
    return left_on_clipboard(std::move(outcome), text, change_count);
  }

  step = s_.clock.now();
  // The record callback stays empty because paste_text records the delivery itself, once the read
  // has been judged.
  inject::InjectServices keys{target, s_.injector, s_.focus, s_.clock, {}};
  // A Shift or Alt still held would join the paste shortcut and make it a different one.
  inject::release_held_modifiers(keys);
  const auto activation = restore_target_window(target);
  log().info("[Pipeline Timing] Window restore in {:.2f}ms", elapsed_ms_exact(s_.clock, step));
  if (activation == native::ActivateOutcome::Gone) {
    outcome.target_gone = true;
    log().info("[Pipeline Timing] Total paste time (target gone, clipboard only): {:.2f}ms",
               elapsed_ms_exact(s_.clock, t0));
    return left_on_clipboard(std::move(outcome), text, change_count);
  }
  if (activation == native::ActivateOutcome::NotFront) {
    outcome.focus_lost = true;
    log().info("[Pipeline Timing] Total paste time (focus lost, clipboard only): {:.2f}ms",
               elapsed_ms_exact(s_.clock, t0));
    return left_on_clipboard(std::move(outcome), text, change_count);
  }

  bool preread = false;
  if (!fallback) {
    // A render counted before the shortcut cannot come from this paste. Without this check it
    // would pass for the target's read, so such a paste uses the timed wait instead.
    s_.clock.sleep_for(kPrereadCheck);
    if (s_.pasteboard.renders() != render_count) {
      log().info(
          "[Paste Diag] clipboard was read before Ctrl+V (a clipboard manager ignoring the transient "
          "marker?) — read confirmation unavailable for this paste");
      preread = true;
    }
  }

  // Terminals bind Ctrl+Shift+V; their Ctrl+V is the shell's quoted insert.
  const auto paste_keys = info.bundle_id && terminal_kind(*info.bundle_id) == TerminalKind::PastesOnCtrlShiftV
                              ? native::PasteKeys::CtrlShiftV
                              : native::PasteKeys::CtrlV;
  step = s_.clock.now();
  const std::uint16_t v = s_.injector.v_keycode();
  log().info("[Paste] {} via keycode {}",
             paste_keys == native::PasteKeys::CtrlShiftV ? "Ctrl+Shift+V" : "Ctrl+V", v);
  if (auto posted = s_.injector.post_paste_keys(v, paste_keys); !posted) {
    // Nothing was pasted, so the old clipboard is not put back and the text is settled against
    // this paste's change count.
    s_.pasteboard.settle(text, change_count);
    return std::unexpected(std::move(posted).error());
  }
  // The waits below are measured from this moment, just after the keys were posted.
  const auto posted_at = s_.clock.now();
  log().info("[Pipeline Timing] Keystroke injection (Ctrl+V) in {:.2f}ms", elapsed_ms_exact(s_.clock, step));

  // Neither case can tell a read by the target apart, so the full delay is waited out before the
  // restore.
  if (fallback || preread) {
    sleep_until(s_.clock, posted_at + kRestoreAfterPaste);
    outcome.read = fallback ? "fallback" : "preread";
  } else if (s_.pasteboard.wait_for_read(render_count, kReadWait)) {
    log().info("[Pipeline Timing] clipboard read {:.2f}ms after Ctrl+V (reader unknown); timed restore",
               elapsed_ms_exact(s_.clock, posted_at));
    // The first read may belong to another program, so the restore still waits for the fixed
    // moment; restoring at once could hand the target the old contents.
    sleep_until(s_.clock, posted_at + kRestoreAfterPaste);
    outcome.read = "unknown";
  } else {
    outcome.read = "timeout";
  }

  step = s_.clock.now();
  // No read was seen, so a slow target may still ask for the clipboard. The transcript is left
  // there rather than swapped for the old contents. Each branch from here on sets `restore`, which
  // the timing line below relies on.
  if (outcome.read == "timeout") {
    log().warn(
        "[Paste] no clipboard read within {}ms of Ctrl+V — leaving the transcription on the clipboard for a "
        "manual paste",
        kReadWait.count());
    s_.pasteboard.settle(text, change_count);
    outcome.restore = "skipped";
  } else if (std::holds_alternative<native::SnapshotEmpty>(snapshot)) {
    outcome.restore = "empty";
  } else if (const auto* unrestorable = std::get_if<native::SnapshotUnrestorable>(&snapshot)) {
    log().warn("[Paste] previous clipboard not restorable: {}", unrestorable->reason);
    warn_restore_failed();
    outcome.restore = "unrestorable";
  } else if (const auto& items = std::get<native::SnapshotItems>(snapshot).items; secret_item(items)) {
    // A password manager's copy: putting it back would defeat its clearing.
    log().warn("[Paste] previous clipboard not restorable: {}", kSecretClipboardReason);
    warn_restore_failed();
    outcome.restore = "unrestorable";
  } else if (auto restored = s_.pasteboard.restore(items, change_count); !restored) {
    log().warn("Failed to restore original clipboard contents: {}", restored.error().message());
    warn_restore_failed();
    outcome.restore = "failed";
  } else if (*restored == native::RestoreOutcome::Superseded) {
    // `restored` comes from the condition of the branch above and is still in scope; a failed
    // restore was handled there, so it holds a value here.
    log().info(
        "[Paste] clipboard changed during the paste (the user copied something?) — keeping theirs, no "
        "restore");
    outcome.restore = "superseded";
  } else {
    outcome.restore = "restored";
  }
  log().info("[Pipeline Timing] Clipboard restore ({}, {}) in {:.2f}ms", *outcome.read, *outcome.restore,
             elapsed_ms_exact(s_.clock, step));

  // After a timeout it is unknown whether the text arrived, so the previous record stays and the
  // next separator is judged by that older delivery.
  if (outcome.read != "timeout") record_delivery(target, text);
  log().info("Paste completed successfully");
  log().info("[Pipeline Timing] Total paste time: {:.2f}ms", elapsed_ms_exact(s_.clock, t0));
  return outcome;
}

Result<PasteOutcome> TextDelivery::type_out_text(const DeliveryTarget& target, const std::string& original) {
  const auto t0 = s_.clock.now();
  if (original.empty()) return PasteOutcome{};
  const std::string text = with_separator(target, original);
  log().info("[Type-out] Delivering transcription as direct keystrokes (no clipboard)");
  const auto info = target_window_app_info(target);
  PasteOutcome outcome;
  outcome.app = info.display_name;
  outcome.window_class = info.bundle_id;
  // In a terminal every typed line break is a Return that runs the line;
  // only an override that asks for typing gets them.
  const bool joined = types_line_breaks_as_spaces(info, override_for(info));
  // `joined` is true only when a class is known, so the class can be read here.
  if (joined)
    log().info("[Type-out] {} is a terminal: line breaks are typed as spaces so that no line runs",
               *info.bundle_id);
  // The joined form is for the keystrokes alone; the clipboard copies below use `text`, which
  // keeps its line breaks.
  const std::string keystrokes = joined ? line_breaks_as_spaces(text) : text;

  // Typing has put nothing on the clipboard yet, so each early exit writes the text first and then
  // takes the change count for left_on_clipboard.
  if (!s_.accessibility.is_accessibility_trusted()) {
    outcome.blocked = true;
    (void)set_clipboard_text(text, native::Retention::Kept);
    return left_on_clipboard(std::move(outcome), text, s_.pasteboard.change_count());
  }
  inject::InjectServices keys{target, s_.injector, s_.focus, s_.clock, {}};
  inject::release_held_modifiers(keys);
  switch (restore_target_window(target)) {
    case native::ActivateOutcome::Gone:
      outcome.target_gone = true;
      (void)set_clipboard_text(text, native::Retention::Kept);
      return left_on_clipboard(std::move(outcome), text, s_.pasteboard.change_count());
    case native::ActivateOutcome::NotFront:
      outcome.focus_lost = true;
      (void)set_clipboard_text(text, native::Retention::Kept);
      return left_on_clipboard(std::move(outcome), text, s_.pasteboard.change_count());
    case native::ActivateOutcome::Front:
      break;
  }

  // Zero Backspaces: typing adds to the target and removes nothing.
  auto typed = s_.injector.inject_text_delta(0, keystrokes);
  if (typed) {
    // Records what was typed, not `text`, so that the last character is the one standing in the
    // target.
    record_delivery(target, keystrokes);
    log().info("[Type-out] Done in {:.2f}ms", elapsed_ms_exact(s_.clock, t0));
    return outcome;
  }
  const auto error = TindlewickError::paste(typed.error().message);
  // With no key posted the target is unchanged and a paste cannot double anything. It gets
  // `original` because paste_text works out the separator itself.
  if (typed.error().posted == 0) {
    log().warn("[Type-out] keystroke injection failed ({}); falling back to clipboard + Ctrl+V",
               error.to_string());
    return paste_text(target, original);
  }
  // Part of the text is in the target already: pasting all of it on top
  // would type it twice. The whole text waits on the clipboard instead.
  log().warn("[Type-out] keystroke injection failed part-way ({}); leaving the text on the clipboard",
             error.to_string());
  (void)set_clipboard_text(text, native::Retention::Kept);
  return std::unexpected(error);
}

Result<void> TextDelivery::reconcile(const DeliveryTarget& target, const std::string& injected_text,
                                     const std::string& final_text) {
  // The callback holds `target` by reference, which is enough because `keys` does not outlive this
  // call.
  inject::InjectServices keys{target, s_.injector, s_.focus, s_.clock,
                              [this, &target](std::string_view text) { record_delivery(target, text); }};
  // Live typing typed into a terminal with line breaks as spaces; the
  // correction keeps to that, so a line break of a replacement or a rewrite
  // runs nothing.
  const auto info = target_window_app_info(target);
  const bool joined = types_line_breaks_as_spaces(info, override_for(info));
  if (joined && final_text.find_first_of("\r\n") != std::string::npos)
    log().info("[Paste] {} is a terminal: the live-typed text is corrected with line breaks as spaces",
               *info.bundle_id);
  // Both sides must use the same form of line break. In a terminal with "ls pwd" typed live and
  // "ls\npwd" as the final text, the joined text equals the typed one, so no key is sent and the
  // delivery is recorded.
  auto done = inject::reconcile(keys, injected_text, joined ? line_breaks_as_spaces(final_text) : final_text);
  if (done) return done;
  // What stands in the target is not the final text: the user can paste it.
  if (!final_text.empty()) (void)set_clipboard_text(final_text, native::Retention::Kept);
  // Sent for a lost focus and for failed keystrokes alike; the error itself goes back to the
  // caller.
  s_.events.emit("paste-focus-lost", nullptr);
  return done;
}

Result<void> TextDelivery::press_enter_into_target(const DeliveryTarget& target) {
  // Through this callback the Return is stored as last character '\n', which with_separator does
  // not accept as the end of a word or sentence.
  inject::InjectServices keys{target, s_.injector, s_.focus, s_.clock,
                              [this, &target](std::string_view text) { record_delivery(target, text); }};
  return inject::press_enter_into_target(keys);
}

}  // namespace tindlewick::paste
