#include "crash_reporter/crash_report.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <thread>

#include "core/json_write.h"
#include "core/utf8.h"

namespace tindlewick::crash_reporter {
namespace {

std::string machine_arch() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

}  // namespace

nlohmann::ordered_json to_json(const CrashContext& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["model_name"] = or_null(c.model_name);
  j["audio_duration_s"] = or_null(c.audio_duration_s);
  j["pipeline_step"] = or_null(c.pipeline_step);
  j["use_gpu"] = or_null(c.use_gpu);
  j["sample_count"] = or_null(c.sample_count);
  j["system_info"] = or_null(c.system_info);
  j["model_file_size_bytes"] = or_null(c.model_file_size_bytes);
  j["is_network_path"] = or_null(c.is_network_path);
  j["engine_was_cached"] = or_null(c.engine_was_cached);
  j["gpu_auto_disabled"] = or_null(c.gpu_auto_disabled);
  return j;
}

nlohmann::ordered_json to_json(const CrashReport& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["app_version"] = r.app_version;
  j["os_info"] = r.os_info;
  j["gpu_enabled"] = r.gpu_enabled;
  j["gpu_backend"] = or_null(r.gpu_backend);
  j["error_type"] = r.error_type;
  j["error_message"] = r.error_message;
  j["stack_trace"] = or_null(r.stack_trace);
  j["context_json"] = or_null(r.context_json);
  return j;
}

std::string context_json_text(const CrashContext& context) {
  // Texts that are not UTF-8 are written with replacement characters rather
  // than failing the report.
  return to_json(context).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string collect_os_info() {
  const char* os = std::getenv("OS");
  const bool usable = os != nullptr && is_valid_utf8(os);
  return fmt::format("linux {} ({})", machine_arch(), usable ? os : "");
}

std::string system_info_json(std::string_view arch, unsigned logical_cores) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["arch"] = std::string(arch);
  if (logical_cores != 0) j["cpu_logical_cores"] = logical_cores;
  j["os"] = "linux";
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string collect_system_info() {
  return system_info_json(machine_arch(), std::thread::hardware_concurrency());
}

}  // namespace tindlewick::crash_reporter
