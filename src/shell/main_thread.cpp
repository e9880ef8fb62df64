/*
 * Wires the main thread's services together and gives the process its exit steps. The steps are
 * lambdas holding references to three atomics in MainThread, which they load only when they run,
 * so an exit before the hotkeys, tray or windows exist skips that part. A stop signal is logged
 * and then ends the process through the same process_end, with code 0.
 */
#include "shell/main_thread.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include "core/logging.h"
#include "crash_reporter/panic_hook.h"
#include "hotkeys/registration.h"
#include "shell/last_result_wait.h"
#include "web_host/app_config.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

// The one way out, for Quit, an update's exit and the stop signals.
web_host::ProcessEndSteps process_end_steps(web_host::MainLoop& loop, web_host::SingleInstance& instance,
                                            std::atomic<dictation::Dictation*>& dictation_in_use,
                                            std::atomic<LateTray*>& tray_in_use,
                                            std::atomic<web_host::WebShell*>& pages_in_use) {
  return web_host::ProcessEndSteps{
      .release_hotkeys =
          [&dictation_in_use] {
            // The result is dropped on purpose: a hotkey that cannot be released must not hold up
            // the exit.
            if (auto* dictation = dictation_in_use.load())
              (void)hotkeys::unregister_hotkeys(dictation->registration);
          },
      .close_instance = [&instance] { instance.close(); },
      .remove_run_files =
          [&tray_in_use] {
            if (auto* tray = tray_in_use.load()) tray->remove_files();
          },
      .settle =
          [&loop, &dictation_in_use, &pages_in_use] {
            // Before the windows exist no page has anything to store.
            auto* pages = pages_in_use.load();
            if (pages == nullptr) return;
            wait_for_last_result(LastResultWaitSteps{
                .loop = loop,
                .run_under_way =
                    [&dictation_in_use] {
                      auto* dictation = dictation_in_use.load();
                      return dictation != nullptr && dictation->services.session.running();
                    },
                .page_handled_events =
                    [pages](std::function<void(bool)> done) {
                      // Holds the pointer by value, because work on the loop may keep this
                      // function after settle has returned and its local `pages` is gone.
                      pages->after_events_handled(web_host::kMainWindow.label, std::move(done));
                    },
            });
          },
      .exit =
          [](int code) {
            // _Exit runs no destructors or atexit handlers, so the logger is shut down and the
            // stdio streams flushed first.
            spdlog::shutdown();
            std::fflush(nullptr);
            std::_Exit(code);
          },
  };
}

}  // namespace

// Members are initialised in the header's order: the atomics exist before process_end refers to
// them, and process_end before a signal can call it.
MainThread::MainThread(Clock& clock, web_host::SingleInstance& instance)
    : loop(web_host::make_glib_main_loop()),
      events(*loop),
      process_end(process_end_steps(*loop, instance, dictation_in_use, tray_in_use, pages_in_use)),
      stop_signals(web_host::watch_stop_signals([this](std::string_view name) {
        log().info("[Shutdown] {} received", name);
        process_end.end(0);
      })),
      pool(64, std::chrono::seconds(10), crash_reporter::panic_escape_handler()),
      timers(clock, pool) {}

}  // namespace tindlewick::shell
