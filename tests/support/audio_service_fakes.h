#pragma once
// Recording stand-ins for what capture calls in other areas: the tray
// indicator, the pill, step telemetry and the live-typing stop.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/live_typing_stop.h"
#include "pill/pill_service.h"
#include "support/recording_step_reporter.h"
#include "telemetry/telemetry.h"
#include "tray/tray_indicator.h"

namespace tindlewick::test_support {

class RecordingTray final : public tray::TrayIndicator {
 public:
  void apply_indicator(bool recording) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(recording);
  }
  std::vector<bool> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> calls_;
};

class CountingPill final : public pill::PillService {
 public:
  void ensure_pill_on_top() override { calls_.fetch_add(1); }
  int calls() const { return calls_.load(); }

 private:
  std::atomic<int> calls_{0};
};

class CountingLiveTypingStopper final : public audio::LiveTypingStopper {
 public:
  void stop_live_session() override { calls_.fetch_add(1); }
  int calls() const { return calls_.load(); }

 private:
  std::atomic<int> calls_{0};
};

}  // namespace tindlewick::test_support
