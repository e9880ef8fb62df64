/*
 * Holds the two last stages of a dictation run: the optional language-model rewrite, then the
 * delivery of the final text to the target. A failed rewrite doesn't end the run; the stage logs
 * it and hands on the text it was given. Delivery pastes or types the text, corrects what live
 * typing already put there, or just fills the clipboard when auto-paste is off, and may then press
 * Enter for a spoken send command. Both stages return their outcome with detail strings and a
 * duration, and log failed steps themselves.
 */
#include <fmt/format.h>

#include "core/json_write.h"
#include "core/unicode_text.h"
#include "dictation/pipeline_run.h"
#include "providers/sanitize.h"

namespace tindlewick::dictation {
namespace {

struct RewriteChoice {
  std::string provider;
  std::string mode;
  bool rewrite = false;
};

// Settles provider and mode once for the whole run, so a settings change during the rewrite has no
// effect on it. Empty text, mode "none" or an unknown provider means no rewrite, and "tindlewick"
// also needs a user token: with that provider and no token, the raw text goes on.
RewriteChoice choose_rewrite(Dictation& d, const std::optional<std::string>& override_mode,
                             const std::string& text) {
  auto& s = d.services;
  // A mode picked by a mode hotkey applies to exactly one run: the one of
  // its recording.
  RewriteChoice choice = s.state.app_settings.with([](const settings::AppSettings& a) {
    // Copied out under the settings lock; the token is read after the lock is released, so the two
    // locks are not nested.
    return RewriteChoice{a.active_provider, a.active_processing_mode, false};
  });
  if (override_mode) choice.mode = *override_mode;
  const bool known_provider = choice.provider == "openai" || choice.provider == "anthropic" ||
                              (choice.provider == "tindlewick" && s.state.user_token.get().has_value());
  choice.rewrite = !text.empty() && choice.mode != "none" && known_provider;
  return choice;
}

}  // namespace

RewriteOutcome rewrite_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio,
                             const Transcript& transcript, const std::optional<std::string>& mode,
                             std::string text) {
  auto& s = d.services;
  auto& log = dictation_log();
  const RewriteChoice choice = choose_rewrite(d, mode, text);
  RewriteOutcome out;
  out.provider = choice.provider;
  out.attempted = choice.rewrite;
  const auto post_start = s.clock.now();
  const std::string processing_details =
      fmt::format("provider={}, mode={}, audio_s={:.2f}", choice.provider, choice.mode, audio.raw_seconds);
  if (choice.rewrite) {
    log.info("[Pipeline] Step 6: Processing with provider={}, mode={}...", choice.provider, choice.mode);
    out.details.push_back(processing_details);
    s.session.processing();
    s.pill.ensure_pill_on_top();

    auto reply =
        s.rewriter.process_text_raw(choice.provider, choice.mode, text, transcript.detected_language);
    std::string cleaned;
    if (reply) {
      cleaned = providers::sanitize_llm_output(text, reply->processed_text);
      // A reply that cleans down to nothing would lose the dictated words, so it is turned into a
      // provider error and takes the failure path below, which keeps `text`. Both sides are
      // trimmed: a reply of blanks to "hello" is an error, but blank input may give a blank
      // result.
      if (trim_unicode_space(cleaned).empty() && !trim_unicode_space(text).empty())
        reply = std::unexpected(
            TindlewickError::provider(fmt::format("{} returned an empty result", choice.provider)));
    }
    if (reply) {
      log.info("[Pipeline] Step 6 done: post-processing complete");
      // Stored before the event goes out, so that listeners and `out.reply` get the cleaned text
      // rather than the model's raw output.
      reply->processed_text = cleaned;
      s.events.emit("processing-complete", nlohmann::ordered_json(*reply));
      out.reply = std::move(*reply);
      text = std::move(cleaned);
    } else {
      const std::string message = reply.error().to_string();
      log.error("[Pipeline] Processing failed: {}, using raw text", message);
      s.events.emit("processing-error", message);
      // A failure is logged as a step of its own here, whereas a success is described through
      // `out.details`.
      steps.log(d, "post_processing", "failed", fmt::format("{}, error={}", processing_details, message));
    }
  } else if (choice.provider == "tindlewick" && !s.state.user_token.get()) {
    log.info("[Pipeline] Step 6: Skipping Tindlewick processing (not authenticated)");
  }
  // Measured on every path, so a skipped rewrite reports close to 0 ms; `post_ms` is added to the
  // details after a successful rewrite only.
  out.post_processing_ms = elapsed_ms(s.clock, post_start);
  log.info("[Pipeline Timing] post_processing: {}ms", out.post_processing_ms);
  if (out.reply) out.details.push_back(fmt::format("post_ms={}", out.post_processing_ms));
  out.text = std::move(text);
  return out;
}

namespace {

// Paste or type the final text; returns whether it reached the target.
bool deliver_by_keystrokes(Dictation& d, const RunSteps& steps, const paste::DeliveryTarget& target,
                           const std::string& final_text, std::vector<std::string>& details) {
  auto& s = d.services;
  // Asked once, so that the call made and the method named in the logs can't differ.
  const bool type_out = s.delivery.should_type_out(target);
  const std::string method = type_out ? "type" : "paste";
  auto outcome =
      type_out ? s.delivery.type_out_text(target, final_text) : s.delivery.paste_text(target, final_text);
  // An error means the delivery call itself failed. A call that succeeded may still not have
  // reached the target; the flags checked next tell that.
  if (!outcome) {
    const std::string message = outcome.error().to_string();
    dictation_log().error("[Pipeline] Paste failed: {}, text still on clipboard", message);
    steps.log(d, "paste", "failed", message);
    return false;
  }
  const auto& o = *outcome;
  // The first flag set names the status: when both `blocked` and `focus_lost` are set, it is
  // "blocked".
  const char* status = o.blocked       ? "blocked"
                       : o.target_gone ? "target_gone"
                       : o.focus_lost  ? "focus_lost"
                                       : "completed";
  if (std::string_view(status) != "completed") {
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    summary["app"] = or_null(o.app);
    summary["class"] = or_null(o.window_class);
    summary["method"] = method;
    steps.log(d, "paste", status, summary.dump());
    return false;
  }
  // Recorded before the read result is judged, so a read of "timeout" leaves these details and
  // still returns false. An outcome without a read value counts as delivered, since an empty
  // optional differs from "timeout".
  details.push_back(
      fmt::format("paste=completed, paste_app={}, paste_class={}, paste_method={}, paste_read={}, "
                  "paste_reader={}, paste_restore={}",
                  o.app.value_or("unknown"), o.window_class.value_or("unknown"), method,
                  o.read.value_or("n/a"), o.reader.value_or("n/a"), o.restore.value_or("n/a")));
  // A paste the target never read is still on the clipboard, not delivered.
  return o.read != "timeout";
}

// Turns what live typing left in the target into `final_text`. When it is
// unknown what a failed keystroke left there, nothing is corrected: the text
// goes on the clipboard and the user is told, as when the target lost focus.
Result<void> reconcile_live(Dictation& d, const live::LiveResult& live, const paste::DeliveryTarget& target,
                            const std::string& final_text) {
  auto& s = d.services;
  if (live.uncertain) {
    // Skipped when erasing, where `final_text` is empty, so the user's clipboard isn't overwritten
    // with nothing.
    if (!final_text.empty()) (void)s.delivery.copy_to_clipboard(final_text);
    s.events.emit("paste-focus-lost", nullptr);
    return std::unexpected(
        TindlewickError::paste("live typing was interrupted; the text in the target is unknown"));
  }
  // With an empty `final_text` this asks for everything live typing injected to be removed.
  return s.delivery.reconcile(target, live.injected_text, final_text);
}

bool auto_paste_on(Dictation& d) {
  return d.services.state.app_settings.with([](const settings::AppSettings& a) { return a.auto_paste; });
}

}  // namespace

// Delivers the text first and handles the send command second, because Enter depends on how the
// delivery went. `delivered` becomes true when a paste, typing or live correction succeeded; a
// copy to the clipboard leaves it false.
DeliveryOutcome delivery_stage(Dictation& d, const RunSteps& steps, const paste::DeliveryTarget& target,
                               const std::optional<live::LiveResult>& live, const std::string& final_text,
                               bool send_requested) {
  auto& s = d.services;
  auto& log = dictation_log();
  const auto paste_start = s.clock.now();
  DeliveryOutcome out;
  bool& delivered = out.delivered;
  // Implies that `live` holds a value, which each `*live` below relies on.
  const bool live_typed = live && live->injected;

  if (!final_text.empty()) {
    if (!auto_paste_on(d)) {
      (void)s.delivery.copy_to_clipboard(final_text);  // a failed write is not reported
      log.info("[Pipeline] Auto-paste off, text copied to clipboard");
    } else {
      // Set just before the target is touched; with auto-paste off the session doesn't enter this
      // phase.
      s.session.pasting();
      if (live_typed) {
        // Live typing already typed into the target: correct it in place.
        if (auto reconciled = reconcile_live(d, *live, target, final_text); reconciled) {
          delivered = true;
          out.details.push_back("paste=completed, paste_mode=live_reconcile");
        } else {
          const std::string message = reconciled.error().to_string();
          log.error("[Pipeline] Live reconcile failed: {}", message);
          steps.log(d, "paste", "failed", message);
        }
      } else {
        delivered = deliver_by_keystrokes(d, steps, target, final_text, out.details);
      }
    }
  } else if (live_typed && !send_requested && auto_paste_on(d)) {
    // Nothing to deliver, but live typing typed words: remove them.
    s.session.pasting();
    if (auto erased = reconcile_live(d, *live, target, ""); erased) {
      out.details.push_back("paste=completed, paste_mode=live_erase");
    } else {
      const std::string message = erased.error().to_string();
      log.error("[Pipeline] Removing the live-typed text failed: {}", message);
      steps.log(d, "paste", "failed", message);
    }
  }

  if (send_requested) {
    // Covers a command spoken alone: there is no text to deliver, so `delivered` is false and this
    // flag allows Enter instead. It is withdrawn if the live-typed command can't be erased, since
    // Enter would then send those words.
    bool may_press = false;
    if (final_text.empty()) {
      may_press = true;
      if (live_typed) {
        // Live typing typed the spoken command itself: erase it first.
        if (auto erased = reconcile_live(d, *live, target, ""); !erased) {
          may_press = false;
          log.warn("[Pipeline] Step 7b: couldn't erase live-typed command: {}", erased.error().to_string());
        }
      }
    }
    // For "hello" with a send command, a paste whose read timed out leaves both flags false, so
    // Enter isn't pressed on a message that lacks the text.
    if (auto_paste_on(d) && (may_press || delivered)) {
      // Gives the target time to take in the text before Enter arrives, 250 ms by default. The
      // pause counts towards `auto_paste_ms`.
      s.clock.sleep_for(s.limits.send_command_delay);
      if (auto pressed = s.delivery.press_enter_into_target(target); pressed)
        log.info("[Pipeline] Step 7b: send command — Enter pressed");
      else
        log.warn("[Pipeline] Step 7b: send command failed: {}", pressed.error().to_string());
    } else {
      log.info("[Pipeline] Step 7b: send command skipped (nothing delivered)");
    }
  }
  out.auto_paste_ms = elapsed_ms(s.clock, paste_start);
  log.info("[Pipeline Timing] auto_paste: {}ms", out.auto_paste_ms);
  return out;
}

}  // namespace tindlewick::dictation
