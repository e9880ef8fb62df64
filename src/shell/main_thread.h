#pragma once
// What the main thread runs everything with: the main loop and the event hub
// over it, the one way out of the process (for Quit, an update's exit and the
// stop signals: the hotkeys released, the instance closed, the run files
// removed, the last dictation's result left to the main page to store
// (shell/last_result_wait.h), then the exit), the worker pool and the
// timers. Built on the main thread once the display is open;
// `dictation_in_use`, `tray_in_use` and `pages_in_use` are stored there once
// those exist and read by the way out from any thread.

#include <atomic>
#include <memory>

#include "core/clock.h"
#include "dictation/dictation.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "shell/app_windows.h"
#include "web_host/event_hub.h"
#include "web_host/main_loop.h"
#include "web_host/process_end.h"
#include "web_host/single_instance.h"
#include "web_host/stop_signals.h"

namespace tindlewick::shell {

struct MainThread {
  MainThread(Clock& clock, web_host::SingleInstance& instance);

  std::unique_ptr<web_host::MainLoop> loop;
  web_host::EventHub events;
  // The dictation whose hotkeys the way out releases, and the tray whose
  // images it removes, once they exist.
  std::atomic<dictation::Dictation*> dictation_in_use{nullptr};
  std::atomic<LateTray*> tray_in_use{nullptr};
  // The windows whose main page the way out waits for, once made.
  std::atomic<web_host::WebShell*> pages_in_use{nullptr};
  web_host::ProcessEnd process_end;
  std::unique_ptr<web_host::StopSignalWatch> stop_signals;
  runtime::WorkerPool pool;
  runtime::TimerService timers;
};

}  // namespace tindlewick::shell
