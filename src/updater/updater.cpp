/*
 * Looks for an update, downloads it in the background, keeps the verified archive in memory and
 * installs it on request or on quit. Timed and requested checks both enter through check, which
 * claims the in-flight flag before check_inner talks to the feed. The archive goes from
 * check_inner into the slot and leaves it through take_for_install. Status changes are written
 * under the slot's mutex and announced after it is released. While the status is "installing", a
 * check can neither replace it nor store an archive.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/logging.h"
#include "http/status_text.h"
#include "updater/update_slot.h"

namespace tindlewick::updater {
namespace {

TW_LOGGER("tindlewick_lib::updater");

// Runs `work` on the slot under its mutex. The return type would pass a reference through
// unchanged, so `work` should return values, as a reference would outlive the lock. The pointer is
// not tested: the UpdaterContext constructor has filled it.
template <typename Work>
decltype(auto) with_slot(const UpdaterContext& app, Work&& work) {
  auto& field = app.services().state.update_slot;
  std::lock_guard lock(field.mutex);
  return std::forward<Work>(work)(*field.value);
}

template <typename Work>
decltype(auto) with_slot(UpdaterContext& app, Work&& work) {
  auto& field = app.services().state.update_slot;
  std::lock_guard lock(field.mutex);
  return std::forward<Work>(work)(*field.value);
}

// The same for the settings. The code here never holds this lock and the slot's together, so there
// is no lock order to keep.
template <typename Work>
decltype(auto) with_settings(const UpdaterContext& app, Work&& work) {
  auto& field = app.services().state.app_settings;
  std::lock_guard lock(field.mutex);
  return std::forward<Work>(work)(field.value);
}

// Stores `next`, emits it and updates the tray when the ready version
// changed. While an install runs (status "installing") only the install
// itself (`by_install`) changes the status: a check that was already under
// way when the install began must neither replace "installing" nor announce
// its own download. Answers whether `next` was stored.
// The slot's half of it, under the slot lock: nothing when `next` is not
// stored, else whether the ready version changed.
std::optional<bool> put_status(UpdateSlot& slot, const UpdateStatus& next, bool by_install) {
  if (slot.status.kind == UpdateStatus::Kind::Installing && !by_install) return std::nullopt;
  // Must come before the assignment, which overwrites the old status. Going from ready 0.7.0 to
  // installing 0.7.0 counts as a change, because only a Ready status has a ready version; going
  // from downloading to up-to-date does not.
  const bool ready_changed = slot.status.ready_version() != next.ready_version();
  slot.status = next;
  return ready_changed;
}

// The other half, without any lock.
void announce(UpdaterContext& app, const UpdateStatus& next, bool ready_changed) {
  app.services().events.emit("update-status", next);
  if (ready_changed && app.services().set_update_indicator) app.services().set_update_indicator();
}

// The lock ends with with_slot, so the event and the tray callback run with the slot free and may
// read the status themselves.
bool store_status(UpdaterContext& app, UpdateStatus next, bool by_install) {
  const auto changed = with_slot(app, [&](UpdateSlot& slot) { return put_status(slot, next, by_install); });
  if (!changed) return false;
  announce(app, next, *changed);
  return true;
}

// Takes the held archive out for an install and shows "installing" in the
// same step, so that no check can store a download in between.
std::optional<DownloadedUpdate> take_for_install(UpdaterContext& app) {
  std::optional<UpdateStatus> installing;
  bool ready_changed = false;
  auto held = with_slot(app, [&](UpdateSlot& slot) {
    // Empties the slot while taking, so a second install request finds nothing and cannot install
    // the same archive twice.
    auto taken = std::exchange(slot.downloaded, std::nullopt);
    if (taken) {
      installing = UpdateStatus::installing(taken->first.version);
      // With `by_install` true put_status never answers nullopt, so the dereference holds.
      ready_changed = *put_status(slot, *installing, true);
    }
    return taken;
  });
  // With no archive held, the status stays as it was and no event goes out.
  if (installing) announce(app, *installing, ready_changed);
  return held;
}

// A check's last word: stores `next` and answers it, or answers the status
// of the install that runs meanwhile.
UpdateStatus conclude(UpdaterContext& app, UpdateStatus next) {
  if (!store_status(app, next, false)) return status(app);
  return next;
}

// Leaves the status alone; callers set the one that fits afterwards.
void drop_downloaded(UpdaterContext& app) {
  with_slot(app, [](UpdateSlot& slot) { slot.downloaded.reset(); });
}

// True when the user has dismissed `version` by now (a dismissal may arrive
// while its download runs).
bool dismissed_now(const UpdaterContext& app, const std::string& version) {
  return with_settings(app, [&](const settings::AppSettings& s) {
    return s.dismissed_update_version && *s.dismissed_update_version == version;
  });
}

// Clears the in-flight flag however the check ends.
struct InFlightRelease {
  UpdaterContext& app;
  // Takes the slot's lock, so it must not run while that lock is held.
  ~InFlightRelease() {
    with_slot(app, [](UpdateSlot& slot) { slot.check_in_flight = false; });
  }
};

// The chunk callback's arithmetic: reports in steps of at least kProgressStep
// points and exactly once at 100; nothing without a declared length.
class ProgressReporter {
 public:
  ProgressReporter(UpdaterContext& app, std::string version) : app_(app), version_(std::move(version)) {}

  // Counts the bytes even when no total is known, but then reports nothing. For 150 of 200 bytes
  // it computes 15000 / 200 = 75 percent.
  void on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
    received_ += length;
    if (!total || *total == 0) return;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Multiplying a count above max / 100 would wrap around to a small number, so such a count is
    // pinned to the maximum instead.
    const std::uint64_t scaled = received_ > max / 100 ? max : received_ * 100;
    // Capped at 100, since more bytes may arrive than were declared; the cast to 8 bits below
    // relies on it.
    const std::uint64_t percent = std::min<std::uint64_t>(scaled / *total, 100);
    // The second condition reports 100 even when the last step was too close, for example after
    // 98, and `last_` then keeps it from being repeated.
    if (percent >= last_ + kProgressStep || (percent == 100 && last_ != 100)) {
      last_ = static_cast<unsigned>(percent);
      // A dismissal during the download keeps its "up-to-date".
      if (!dismissed_now(app_, version_))
        set_status(app_, UpdateStatus::downloading(version_, static_cast<std::uint8_t>(last_)));
    }
  }

 private:
  UpdaterContext& app_;
  std::string version_;
  std::uint64_t received_ = 0;
  unsigned last_ = 0;
};

// Does the work of a check whose in-flight flag is already claimed. It works on copies of the
// settings and the held version, because either may change during the network waits; where that
// matters, the code asks again later.
UpdateStatus check_inner(UpdaterContext& app) {
  const auto [beta, dismissed] = with_settings(app, [](const settings::AppSettings& s) {
    return std::pair{s.beta_updates, s.dismissed_update_version};
  });
  // Copies only the version, not the archive. A held update keeps its "ready" status on show
  // during the check, makes errors before a download silent, and spares a second download of the
  // same version.
  const auto ready = with_slot(app, [](const UpdateSlot& slot) -> std::optional<std::string> {
    if (!slot.downloaded) return std::nullopt;
    return slot.downloaded->first.version;
  });
  if (!ready) set_status(app, UpdateStatus::checking());

  auto updater = build_updater(app, beta);
  if (!updater)
    return settle_error(app, ready.has_value(), fmt::format("updater setup: {}", updater.error().message()));

  auto offered = (*updater)->check();
  if (!offered) return settle_error(app, ready.has_value(), offered.error().message());
  // The outer result tells a failed check from a finished one; the inner optional is empty when
  // there is no update. An archive still held is then dropped before the status says "up-to-date".
  if (!*offered) {
    drop_downloaded(app);
    return conclude(app, UpdateStatus::up_to_date());
  }
  UpdateRecord update = std::move(**offered);
  const std::string version = update.version;
  if (dismissed && *dismissed == version) {
    log().info("[Updater] v{} available but dismissed by the user", version);
    drop_downloaded(app);
    return conclude(app, UpdateStatus::up_to_date());
  }
  // The offered version is already held, so nothing is downloaded. The current status is emitted
  // again without being stored, so listeners still get an answer to this check.
  if (ready && *ready == version) {
    auto current = status(app);
    app.services().events.emit("update-status", current);
    return current;
  }

  log().info("[Updater] v{} available (beta channel: {}); downloading in the background", version, beta);
  // An older archive stays in the slot during this download and can still be installed until the
  // new one replaces it.
  set_status(app, UpdateStatus::downloading(version, 0));
  ProgressReporter progress(app, version);
  auto bytes = (*updater)->download(update, [&](std::size_t length, std::optional<std::uint64_t> total) {
    progress.on_chunk(length, total);
  });
  // Not silent even if an older update was ready: the status now reads "downloading" and would
  // otherwise stay so.
  if (!bytes) return settle_error(app, false, fmt::format("download failed: {}", bytes.error().message()));

  log().info("[Updater] v{} downloaded and verified ({} bytes)", version, bytes->size());
  // dismiss_update sets its own status, so the bytes are dropped here without storing another one.
  if (dismissed_now(app, version)) {
    log().info("[Updater] v{} was dismissed while it downloaded; dropping it", version);
    return status(app);
  }
  // Copied out now, because `update` is moved into the slot below.
  std::string notes = update.notes.value_or("");
  // The test and the store share one lock, so no install can begin between them.
  const bool stored = with_slot(app, [&](UpdateSlot& slot) {
    // An install of an older archive started meanwhile: leave it alone.
    if (slot.status.kind == UpdateStatus::Kind::Installing) return false;
    slot.downloaded = DownloadedUpdate{std::move(update), std::move(*bytes)};
    return true;
  });
  if (!stored) return status(app);
  // An install may take the new archive right after it was stored; conclude then answers
  // "installing" instead of "ready".
  return conclude(app, UpdateStatus::ready(version, std::move(notes), beta));
}

// The windows visible before an install hides them, shown again after a
// failed one.
void show_again(UpdaterContext& app, const std::vector<std::string>& labels) {
  for (const auto& label : labels) app.services().windows.show(label);
}

// Takes each byte of a header value for the diagnostic: a value with any
// byte other than tab or printable ASCII is shown as "?".
std::string printable_header_value(const std::string& value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "?";
  return value;
}

// The first `limit` characters of `bytes` read as UTF-8, each malformed
// sequence read as U+FFFD.
std::string first_characters(std::string_view bytes, std::size_t limit) {
  // Each pass consumes at least one byte and adds one character, so the loop ends on any input.
  std::string out;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < bytes.size() && count < limit) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF match no branch; their length stays 0, which marks them
    // malformed.
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = 0x10000;
    }
    // A sequence cut off by the end of the input is malformed too, and this test keeps the loop
    // below from reading past the end.
    bool valid = length > 0 && i + length <= bytes.size();
    // Keeps the payload bits of the lead: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above the Unicode range. E0 80 80 decodes to
    // 0, below its minimum of 0x800; ED A0 80 decodes to 0xD800.
    if (valid && length > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Only one byte is skipped, so decoding resumes at the very next one: E2 82 followed by "A"
      // yields two replacement characters and then "A".
      out.append("\xEF\xBF\xBD");
      ++i;
    }
    ++count;
  }
  return out;
}

}  // namespace

UpdaterContext::UpdaterContext(UpdaterServices services) : services_(std::move(services)) {
  auto& field = services_.state.update_slot;
  std::lock_guard lock(field.mutex);
  // A slot that already exists is kept, with its status and archive.
  if (!field.value) field.value = state::make_owned<UpdateSlot>();
}

// The timer callbacks hold `app` by reference, so it must outlive them. The checks are not forced
// and so obey the throttle. As a round is scheduled only after the previous check, the interval
// runs from the end of one check to the start of the next.
void start(UpdaterContext& app) {
  // Each round schedules the next one once its check has ended.
  struct Loop {
    static void round(UpdaterContext& app) {
      check(app, false);
      app.services().timers.schedule_after(kCheckInterval, [&app] { round(app); });
    }
  };
  app.services().timers.schedule_after(kFirstCheckDelay, [&app] { Loop::round(app); });
}

// `force` passes over the throttle only; a running check or install still answers with the current
// status.
UpdateStatus check(UpdaterContext& app, bool force) {
  if (app.services().packaged) return UpdateStatus::idle();
  const auto now = app.services().clock.now();
  const auto wall = app.services().clock.wall_now().time_since_epoch();
  // Tests and claims under one lock, so of two calls at the same moment only one goes on to the
  // feed.
  const auto early = with_slot(app, [&](UpdateSlot& slot) -> std::optional<UpdateStatus> {
    if (slot.check_in_flight || slot.status.kind == UpdateStatus::Kind::Installing) return slot.status;
    if (!force && slot.last_check &&
        std::chrono::duration_cast<std::chrono::seconds>(now - *slot.last_check) < kCheckThrottle)
      return slot.status;
    slot.check_in_flight = true;
    // Set at the start, so a check that fails counts for the throttle as well.
    slot.last_check = now;
    // Cleared first, so a clock before 1970 leaves no time rather than that of an earlier check.
    slot.last_check_at = std::nullopt;
    if (wall.count() >= 0)
      slot.last_check_at =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(wall).count());
    return std::nullopt;
  });
  if (early) return *early;
  // Built only after the claim: on the early return above it would clear the flag of another check
  // that is still running.
  InFlightRelease release{app};
  return check_inner(app);
}

UpdateStatus status(const UpdaterContext& app) {
  return with_slot(app, [](const UpdateSlot& slot) { return slot.status; });
}

void set_status(UpdaterContext& app, UpdateStatus next) { store_status(app, std::move(next), false); }

// A silent error is only logged, which leaves a "ready" update on show and installable.
UpdateStatus settle_error(UpdaterContext& app, bool silent, const std::string& message) {
  log().warn("[Updater] {}", message);
  if (silent) return status(app);
  return conclude(app, UpdateStatus::error(message));
}

Result<std::unique_ptr<PluginUpdater>> build_updater(UpdaterContext& app, bool beta) {
  UpdaterOptions options;
  auto* state = &app.services().state;
  // Captures the state's address, not the local variable or `app`; the state must outlive the
  // updater that holds the callback.
  options.before_exit = [state] { state->quit_requested.store(true); };
  if (beta) options.headers.push_back({kChannelHeader, "beta"});
  return app.services().plugin.build(std::move(options));
}

// The dismissal enters the settings first, so a download under way finds it through dismissed_now.
Result<void> dismiss_update(UpdaterContext& app, const std::string& version) {
  with_settings(app, [&](settings::AppSettings& s) { s.dismissed_update_version = version; });
  // If saving fails, the error returns here with the held archive and the status untouched.
  TW_TRY(app.services().save_settings());
  drop_downloaded(app);
  set_status(app, UpdateStatus::up_to_date());
  log().info("[Updater] v{} dismissed", version);
  return {};
}

// Answers the version that ran before this one, once. With "0.6.0" stored and "0.7.0" running it
// answers "0.6.0"; the next call finds the two equal and answers nothing, without saving.
Result<std::optional<std::string>> take_post_update_notice(UpdaterContext& app) {
  const std::string current = app.services().current_version;
  std::string previous = with_settings(
      app, [&](settings::AppSettings& s) { return std::exchange(s.last_run_version, current); });
  if (previous == current) return std::nullopt;
  TW_TRY(app.services().save_settings());
  // An empty value means no earlier version was recorded; the current one is saved above, but
  // there is nothing to announce.
  if (previous.empty()) return std::nullopt;
  return previous;
}

// Reads the slot and the settings under separate locks, so the fields need not belong to one
// moment.
UpdateCheckInfo get_update_check_info(const UpdaterContext& app) {
  UpdateCheckInfo info;
  info.last_check_at = with_slot(app, [](const UpdateSlot& slot) { return slot.last_check_at; });
  info.beta = with_settings(app, [](const settings::AppSettings& s) { return s.beta_updates; });
  info.current_version = app.services().current_version;
  return info;
}

// Returns only on failure, since a successful restart replaces the process. The archive is not put
// back into the slot, so another attempt needs a new download.
Result<void> install_and_restart(UpdaterContext& app) {
  auto held = take_for_install(app);
  if (!held) return std::unexpected(TindlewickError::plain("No update is downloaded yet."));
  auto& [update, bytes] = *held;
  auto& s = app.services();
  s.state.quit_requested.store(true);
  log().info("[Updater] installing v{} and restarting", update.version);
  // Must be read before hide_all, or a failed install would have no windows to show again.
  const auto visible = s.windows.visible();
  s.windows.hide_all();

  std::string message;
  const bool beta = with_settings(app, [](const settings::AppSettings& v) { return v.beta_updates; });
  auto updater = build_updater(app, beta);
  if (!updater) {
    message = fmt::format("install failed: {}", updater.error().message());
  } else if (auto installed = (*updater)->install(update, bytes); !installed) {
    message = fmt::format("install failed: {}", installed.error().message());
  } else {
    // Comes back only when the new program could not be started; it is
    // installed, so the next start runs it.
    message =
        fmt::format("install failed: the new version is installed but could not be started: {}", s.restart());
  }
  // From here on a step has failed: the quit request is withdrawn and the windows return, so the
  // running copy carries on.
  s.state.quit_requested.store(false);
  show_again(app, visible);
  // Passes as the install itself, because put_status refuses any other change while the status is
  // "installing".
  store_status(app, UpdateStatus::error(message), true);
  return std::unexpected(TindlewickError::plain(std::move(message)));
}

// Exits with code 0 whether or not an archive was held and whether or not its install succeeded; a
// failure reaches only the log.
void install_on_quit(UpdaterContext& app) {
  auto held = take_for_install(app);
  auto& s = app.services();
  if (!held) return s.exit(0);
  auto& [update, bytes] = *held;
  s.state.quit_requested.store(true);
  log().info("[Updater] quitting with v{} ready: installing silently, no relaunch", update.version);
  const bool beta = with_settings(app, [](const settings::AppSettings& v) { return v.beta_updates; });
  auto updater = build_updater(app, beta);
  Result<void> installed = updater ? (*updater)->install(update, bytes) : std::unexpected(updater.error());
  if (!installed) log().error("[Updater] install on quit failed: {}", installed.error().message());
  s.exit(0);
}

void begin_update_install(UpdaterContext& app) { app.services().state.quit_requested.store(true); }

// Sends its own request instead of using the plug-in, and touches neither the slot nor the
// throttle. Failures become lines of the returned text.
std::string debug_update_check(UpdaterContext& app) {
  auto& s = app.services();
  const std::string url =
      fmt::format("{}/api/updates/{}-{}/{}", s.feed_origin, s.target, s.arch, s.current_version);
  std::vector<std::string> lines{fmt::format("App version (from package_info): {}", s.current_version),
                                 fmt::format("Request URL: {}", url)};
  http::Request request{
      .url = url,
      .headers = {{"User-Agent", "Tindlewick-Updater"}},
      .total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDebugRequestTimeout)};
  // The diagnostic shows 1,000 characters; a body far beyond that is not read.
  constexpr std::size_t kBodyCap = 1 << 20;
  std::optional<http::ResponseHead> head;
  std::string body;
  http::ResponseHandlers handlers;
  handlers.on_head = [&](const http::ResponseHead& h) -> Result<void> {
    // Kept beyond the callback: whether a head arrived later separates a failed request from a
    // body that broke off.
    head = h;
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
    // Each chunk is tested before it is appended, so `body` never exceeds the cap and the
    // subtraction cannot wrap. A body of exactly 1,048,576 bytes still passes.
    if (chunk.size() > kBodyCap - body.size())
      return std::unexpected(TindlewickError::network(fmt::format("body larger than {} bytes", kBodyCap)));
    body.append(chunk);
    return {};
  };
  auto sent = s.http.send(request, handlers);
  auto failure_text = [](const http::Failure& failure) {
    if (auto* error = std::get_if<http::Error>(&failure)) return error->text;
    return std::get<TindlewickError>(failure).message();
  };
  if (!head) {
    lines.push_back(
        fmt::format("HTTP request FAILED: {}", sent ? "no response" : failure_text(sent.error())));
  } else {
    lines.push_back(fmt::format("HTTP status: {}", http::status_text(head->status)));
    for (const auto& header : head->headers)
      lines.push_back(fmt::format("  Header: {}: {}", header.name, printable_header_value(header.value)));
    if (!sent)
      lines.push_back(fmt::format("Failed to read body: {}", failure_text(sent.error())));
    else
      lines.push_back(fmt::format("Body (first 1000 chars): {}", first_characters(body, 1000)));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

void BackgroundChecks::check(bool force) {
  auto* app = app_;
  // Captures the context's pointer, not this object, so only the context must outlive the job. The
  // returned status is dropped; listeners learn of changes through the events.
  app->services().runner.spawn([app, force] { updater::check(*app, force); });
}

}  // namespace tindlewick::updater
