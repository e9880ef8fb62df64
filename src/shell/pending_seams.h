#pragma once
// Stand-ins for the areas that plug into the running application but whose
// implementations are not part of this build yet: the tray, the pill, the
// updater loop, step telemetry and crash uploads. Each does nothing
// visible; the owning area replaces it in app.cpp.

#include "core/logging.h"
#include "crash_reporter/crash_report.h"
#include "pill/pill_service.h"
#include "telemetry/telemetry.h"
#include "tray/tray_indicator.h"
#include "updater/updater_service.h"

namespace tindlewick::shell {

class NoTray final : public tray::TrayIndicator {
 public:
  void apply_indicator(bool) override {}
};

class NoPill final : public pill::PillService {
 public:
  void ensure_pill_on_top() override {}
};

class NoUpdater final : public updater::UpdaterService {
 public:
  void check(bool) override {}
};

class NoTelemetry final : public telemetry::StepReporter {
 public:
  void log_step(const std::string&, const std::string& step, const std::string& status,
                const std::optional<std::string>&, const telemetry::TelemetryIdentity&) override {
    logging::logger("tindlewick_lib::telemetry")
        .debug("[Telemetry] Not sent (no transport): {} {}", step, status);
  }
};

class NoCrashUploads final : public crash_reporter::CrashUploader {
 public:
  void upload_crash_report(const crash_reporter::CrashReport& report,
                           const std::optional<std::string>&) override {
    logging::logger("tindlewick_lib::crash_reporter")
        .warn("[CrashReporter] Not sent (no transport): {}", report.error_type);
  }
};

}  // namespace tindlewick::shell
