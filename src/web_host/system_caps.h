#pragma once
// The machine's capabilities as reported once per change: gathered at
// start-up, written as one fingerprint line to "system_caps_last" in the
// application folder, and reported to telemetry only when that line differs
// from the stored one. Available memory is reported but not part of the
// fingerprint, so a change of it alone reports nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"

namespace tindlewick::web_host {

struct SystemCapabilities {
  std::string cpu = "unknown";
  unsigned cores = 0;
  std::uint64_t ram_mb = 0;
  std::uint64_t ram_avail_mb = 0;
  unsigned mic_count = 0;
  std::string default_mic = "none";
  std::string whisper_backend = "not_initialised";
  std::string recording_mode;
  std::string gpu_vendor = "unknown";
};

// "cpu={} ({} cores), ram_mb={}, mic_count={}, default_mic={},
//  whisper_backend={}, recording_mode={}, gpu_vendor={}"
std::string fingerprint_line(const SystemCapabilities& caps);
// The same with ", ram_avail_mb={}" after ram_mb: the telemetry details.
std::string capabilities_details(const SystemCapabilities& caps);

// CPU brand (first "model name" of /proc/cpuinfo, trimmed), logical cores
// and memory (/proc/meminfo MemTotal, MemAvailable) of this machine.
SystemCapabilities query_machine();

// Compares `line` with the file `data_dir`/system_caps_last and stores it
// (temporary file + rename) when it differs. True when it differed (or could
// not be read), i.e. the capabilities are to be reported. `data_dir` failing:
// warns "[SystemCaps] data_local_dir unavailable, emitting capabilities" and
// answers true. Write failures only warn.
bool store_fingerprint_if_changed(const Result<std::filesystem::path>& data_dir, const std::string& line);

}  // namespace tindlewick::web_host
