#pragma once
// A crash report: what the backend is told when transcription fails or
// something crashes, and the small collectors that describe the machine and
// the model file in it.
//
// The JSON forms keep their declared key order; absent values are written as
// null (never dropped). The upload itself goes through CrashUploader, whose
// implementation (the HTTP sender) lives with the shell; tests use
// tests/support/recording_crash_uploader.h.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::crash_reporter {

// Where and how it failed. Every field may be absent (null).
struct CrashContext {
  std::optional<std::string> model_name;
  std::optional<double> audio_duration_s;
  std::optional<std::string> pipeline_step;
  std::optional<bool> use_gpu;
  std::optional<std::uint64_t> sample_count;
  // The JSON text of collect_system_info().
  std::optional<std::string> system_info;
  std::optional<std::uint64_t> model_file_size_bytes;
  std::optional<bool> is_network_path;
  std::optional<bool> engine_was_cached;
  std::optional<bool> gpu_auto_disabled;

  bool operator==(const CrashContext&) const = default;
};

struct CrashReport {
  std::string app_version;
  std::string os_info;
  bool gpu_enabled = false;
  std::optional<std::string> gpu_backend;
  // "panic" or "whisper_error".
  std::string error_type;
  std::string error_message;
  std::optional<std::string> stack_trace;
  // The CrashContext as compact JSON text.
  std::optional<std::string> context_json;

  bool operator==(const CrashReport&) const = default;
};

// Keys in declared order, absent values as null.
nlohmann::ordered_json to_json(const CrashContext& context);
nlohmann::ordered_json to_json(const CrashReport& report);

// The compact JSON text of the context (the report's `context_json`).
std::string context_json_text(const CrashContext& context);

// "linux", the processor architecture as uname reports it ("x86_64",
// "aarch64"), and the value of the environment variable OS in parentheses
// (empty parentheses when unset or not valid UTF-8), joined by spaces:
// "linux x86_64 ()".
std::string collect_os_info();

// Compact JSON, keys sorted: {"arch":"x86_64","cpu_logical_cores":8,"os":"linux"};
// `cpu_logical_cores` is left out when the count is unknown.
std::string collect_system_info();
// The same from given facts (a count of 0 meaning unknown).
std::string system_info_json(std::string_view arch, unsigned logical_cores);

// True when the model file lies on a network share: the path text begins
// with two slashes or two backslashes, or the mount that holds it (the
// longest mount point of /proc/self/mounts that contains the path, symbolic
// links resolved where they exist) has a network file system type (nfs, cifs,
// smb3, sshfs, ...). An unreadable mount table counts as local. Any thread.
bool is_network_path(std::string_view path);
// The mount-table part over a given table (the text of /proc/self/mounts) and
// an absolute, already resolved path. Pure.
bool is_on_network_mount(std::string_view absolute_path, std::string_view mounts);

// The `use_gpu` setting as the settings file on disk holds it, without the
// shared state: "settings.json" in the application data folder, read, never
// written. True (the setting's default) when there is no data folder, the
// file cannot be read, is not JSON, or has no boolean `use_gpu`. Any thread,
// including one that is failing.
bool read_use_gpu_from_disk();
// The same for a given settings file.
bool read_use_gpu_from(const std::filesystem::path& settings_file);

// Sends crash reports to the backend. Implementations are thread-safe.
class CrashUploader {
 public:
  virtual ~CrashUploader() = default;
  // Sends one report, with the user token as X-User-Token when present.
  // Blocks until the request ends; callers that must not wait run it in a
  // task of its own. Success and failure are only logged: nothing reaches
  // the caller.
  virtual void upload_crash_report(const CrashReport& report,
                                   const std::optional<std::string>& user_token) = 0;
};

}  // namespace tindlewick::crash_reporter
