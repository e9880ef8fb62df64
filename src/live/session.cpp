/*
 * Types a recording's words while it is still being spoken. One background loop per session wakes
 * each tick, resamples the newly captured audio to 16 kHz, decodes the newest window with a
 * borrowed engine, lets the committer line the words up, and sends the target just the difference
 * from what was typed before. The session object carries the stop signal; the loop's result, or
 * its exception, travels through a promise that stop() waits on. Whatever the loop typed must
 * match its own record of the screen, because each later correction is computed from that record.
 */
#include "live/session.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <exception>
#include <variant>

#include "audio/resample.h"
#include "core/error.h"
#include "core/logging.h"
#include "paste/inject.h"
#include "paste/text_delivery.h"
#include "whisper/engine.h"
#include "whisper/engine_cache.h"

namespace tindlewick::live {
namespace {

TW_LOGGER("tindlewick_lib::live::session");

void emit_partial(EventSink& events, const committer::CommitResult& result) {
  nlohmann::ordered_json payload;
  payload["committed"] = result.committed;
  payload["tail"] = result.tentative;
  payload["tail_glued"] = result.tentative_glued;
  events.emit("live-partial", payload);
}

void erase_last_char(std::string& text) {
  if (text.empty()) return;
  auto i = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
  text.resize(static_cast<std::size_t>(i));
}

}  // namespace

// The flag changes under the mutex pause() waits with. Otherwise a stop landing between its
// predicate check and its sleep would go unnoticed until the period ran out.
void LiveSession::request_stop() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_release);
  }
  woken_.notify_all();
}

// True means a stop was requested, false that the period passed. The predicate absorbs spurious
// wake-ups and returns at once if the stop came first.
bool LiveSession::pause(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  return woken_.wait_for(lock, period, [this] { return stop_.load(std::memory_order_acquire); });
}

// The min keeps the unsigned subtraction from wrapping. Up to kLiveWindowSamples the span begins
// at 0, which the committer treats as the whole utterance; 16000 samples more and it begins at
// 16000, one second in.
committer::HeardSpan decode_window(std::size_t heard) {
  return {heard - std::min(heard, kLiveWindowSamples), heard};
}

// Replays the first `count` planned actions on `text`, to learn what a partly delivered correction
// left behind. If the plan is one Backspace and then "r", "cat" becomes "ca" with count 1 and
// "car" with count 2.
std::string apply_actions(std::string text, std::size_t backspaces, std::string_view insert,
                          std::size_t count) {
  const auto plan = native::plan_text_delta(backspaces, insert);
  for (std::size_t i = 0; i < std::min(count, plan.size()); ++i) {
    std::visit(
        [&](const auto& action) {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, native::BackspaceAction>) {
            erase_last_char(text);
          } else if constexpr (std::is_same_v<A, native::ReturnAction>) {
            text += '\n';
          } else {
            char buffer[4];
            std::int32_t n = 0;
            UBool error = false;
            // Four bytes hold any UTF-8 character; for an invalid code point n stays 0 and nothing
            // is appended.
            U8_APPEND(buffer, n, 4, static_cast<UChar32>(action.c), error);
            text.append(buffer, static_cast<std::size_t>(n));
          }
        },
        plan[i]);
  }
  return text;
}

void LiveTypingSessions::maybe_start(const paste::DeliveryTarget& target) {
  const bool wanted = s_.state.app_settings.with([](const settings::AppSettings& a) {
    return a.live_typing && a.auto_paste && a.active_processing_mode == "none" &&
           a.asr_engine == AsrEngineKind::Whisper;
  });
  if (!wanted) return;
  std::shared_ptr<LiveSession> session;
  // A filled slot means a session is already there, so a second start does nothing. A loop that
  // ends by itself leaves the slot filled until stop() takes it and collects the result.
  const bool stored = s_.state.live_session.with([&](std::shared_ptr<LiveSession>& slot) {
    if (slot) return false;
    slot = session = std::make_shared<LiveSession>();
    return true;
  });
  if (!stored) return;
  auto promise = std::make_shared<std::promise<LiveResult>>();
  s_.state.live_session_task.set(state::make_owned<LiveSessionTask>(promise->get_future()));
  // The task holds its own reference to the session, which therefore outlives its removal from the
  // slot by stop().
  s_.tasks.spawn([this, session, promise, target] {
    try {
      promise->set_value(run_loop(*session, target));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  log().info("[Live] session started");
}

std::optional<LiveResult> LiveTypingSessions::stop() {
  std::shared_ptr<LiveSession> session = s_.state.live_session.take();
  if (!session) return std::nullopt;
  // Must precede the wait below, which otherwise would block on a loop nobody told to end.
  session->request_stop();
  auto task = s_.state.live_session_task.take();
  if (!task) {
    log().info("[Live] no session task to wait for");
    return std::nullopt;
  }
  std::optional<LiveResult> result;
  try {
    result = task->result.get();
  } catch (const std::exception& e) {
    log().warn("[Live] session task failed: {}", e.what());
  }
  log().info("[Live] session stopped");
  return result;
}

LiveResult LiveTypingSessions::run_loop(LiveSession& session, const paste::DeliveryTarget& target) {
  const std::string language =
      s_.state.app_settings.with([](const settings::AppSettings& a) { return a.language; });
  if (!s_.accessibility.is_accessibility_trusted()) {
    log().warn(
        "[Live] keystrokes cannot be posted; live typing disabled for this session (will paste at end)");
    return {};
  }
  committer::Committer words;
  LiveResult out;
  std::size_t cursor = 0;
  std::optional<audio::resample::StreamingResampler> resampler;
  std::vector<float> samples_16k;
  const auto engines = whisper::models::whisper_engine_slot(s_.state);
  paste::inject::InjectServices keys{target, s_.injector, s_.focus, s_.clock, {}};
  // Decided at the first keystroke, once the target is known for sure.
  std::optional<bool> breaks_as_spaces;

  while (!session.stopped()) {
    // The stop flag is looked at only here and in the loop condition, so a stop during a decode
    // lets that tick finish, typing included.
    if (session.pause(s_.tick)) break;
    // Skipped before any audio is read: the cursor stays put and a later tick picks up the same
    // samples.
    if (s_.injector.held_modifiers() != 0) continue;

    std::vector<float> fresh;
    std::uint32_t rate = 0;
    s_.state.recorded_samples->with([&](std::vector<float>& recorded) {
      // A buffer shorter than the cursor cannot continue the one read before, so reading and
      // resampling start over.
      if (recorded.size() < cursor) {
        cursor = 0;
        resampler.reset();
        samples_16k.clear();
      }
      fresh.assign(recorded.begin() + static_cast<std::ptrdiff_t>(cursor), recorded.end());
      cursor = recorded.size();
      rate = s_.state.capture_sample_rate.get();
    });
    if (rate == 0) continue;
    if (!resampler) {
      auto made = audio::resample::StreamingResampler::create(rate);
      if (!made) {
        log().warn("[Live] resampler init failed ({}); ending live typing for this session",
                   made.error().to_string());
        break;
      }
      resampler.emplace(std::move(*made));
    }
    auto converted = resampler->push(fresh);
    if (!converted) continue;
    samples_16k.insert(samples_16k.end(), converted->begin(), converted->end());
    if (static_cast<float>(samples_16k.size()) / 16000.0f < static_cast<float>(kMinLiveSeconds)) continue;

    auto loan = engines.take();
    if (!loan.has_engine()) continue;  // live typing never loads a model itself
    const committer::HeardSpan heard = decode_window(samples_16k.size());
    const std::vector<float> audio(samples_16k.begin() + static_cast<std::ptrdiff_t>(heard.begin),
                                   samples_16k.end());
    Result<std::string> decoded = std::string();
    try {
      decoded = loan.engine().transcribe_live(audio, language, std::nullopt);
    } catch (const std::exception& e) {
      log().warn("[Live] decode task failed ({}); engine dropped, ending live typing for this session",
                 e.what());
      break;  // the loan ends without giving the engine back
    }
    if (engines.give_back(std::move(loan), whisper::WhenSlotTaken::Replace) == whisper::StoreOutcome::Stale)
      log().info("[Live] engine cache invalidated mid-decode; dropping stale engine");
    // Skipped hypotheses never reach the committer, so agreement is still measured against the
    // last one that had text.
    if (!decoded || decoded->empty()) {
      log().debug("[Live] tick skipped: {}", decoded ? "nothing heard" : decoded.error().to_string());
      continue;
    }

    const auto result = words.observe(*decoded, heard);
    emit_partial(s_.events, result);
    // The committer and the page have already advanced here; the target catches up in a later
    // tick, whose difference covers everything missed.
    if (!result.changed || !paste::inject::target_is_foreground(keys)) continue;
    if (!breaks_as_spaces) {
      const auto info = paste::target_identity(s_.focus, target);
      const auto overrides =
          s_.state.app_settings.with([](const settings::AppSettings& a) { return a.paste_overrides; });
      breaks_as_spaces = paste::types_line_breaks_as_spaces(info, paste::override_naming(info, overrides));
    }
    std::string full = committer::full_text(result.committed, result.tentative, result.tentative_glued);
    // Must happen before the comparison, since injected_text holds the replaced form too.
    if (*breaks_as_spaces) full = paste::line_breaks_as_spaces(full);
    const auto correction = native::compute_injection(out.injected_text, full);
    // Leaving injected_text unchanged keeps the next comparison based on what was really typed.
    if (correction.backspaces > kMaxLiveBackspaces) continue;
    auto typed = s_.injector.inject_text_delta(correction.backspaces, correction.insert);
    if (!typed) {
      const auto& failure = typed.error();
      // Only what the display server took stands in the target.
      out.injected_text = apply_actions(std::move(out.injected_text), correction.backspaces,
                                        correction.insert, failure.confirmed);
      out.injected = out.injected || failure.confirmed > 0;
      // With 3 actions posted and 2 confirmed, the third may or may not have arrived, so the text
      // is uncertain; with 2 and 2 it is known.
      out.uncertain = failure.posted > failure.confirmed;
      log().warn("[Live] inject failed ({}); ending live typing for this session",
                 TindlewickError::paste(failure.message).to_string());
      break;
    }
    out.injected_text = full;
    out.injected = true;
  }
  // Each break above also leads here, so the page's partial text is cleared after a failure as
  // well as after a stop.
  s_.events.emit("live-partial", nlohmann::ordered_json{{"committed", ""}, {"tail", ""}});
  return out;
}

}  // namespace tindlewick::live
