/*
 * Turns crash contexts and reports into JSON and gathers the machine facts that go into them. Two
 * tables pair JSON keys with struct members, and the to_json overloads write from them. Nesting is
 * done as text: the system facts are a JSON string inside the context, and the context becomes a
 * JSON string for the report. Nothing here keeps state between calls.
 */
#include "crash_reporter/crash_report.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <thread>

#include "core/json_fields.h"
#include "core/utf8.h"

namespace tindlewick::crash_reporter {
namespace {

std::string machine_arch() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

using json_fields::field;

// The order of entries is the key order of the output. A member added to the struct stays out of
// the JSON until it is listed here too.
constexpr auto kContextFields = json_fields::record(
    "CrashContext", field("model_name", &CrashContext::model_name),
    field("audio_duration_s", &CrashContext::audio_duration_s),
    field("pipeline_step", &CrashContext::pipeline_step), field("use_gpu", &CrashContext::use_gpu),
    field("sample_count", &CrashContext::sample_count), field("system_info", &CrashContext::system_info),
    field("model_file_size_bytes", &CrashContext::model_file_size_bytes),
    field("is_network_path", &CrashContext::is_network_path),
    field("engine_was_cached", &CrashContext::engine_was_cached),
    field("gpu_auto_disabled", &CrashContext::gpu_auto_disabled));

constexpr auto kReportFields = json_fields::record(
    "CrashReport", field("app_version", &CrashReport::app_version), field("os_info", &CrashReport::os_info),
    field("gpu_enabled", &CrashReport::gpu_enabled), field("gpu_backend", &CrashReport::gpu_backend),
    field("error_type", &CrashReport::error_type), field("error_message", &CrashReport::error_message),
    field("stack_trace", &CrashReport::stack_trace), field("context_json", &CrashReport::context_json));

}  // namespace

nlohmann::ordered_json to_json(const CrashContext& context) {
  return json_fields::write(context, kContextFields);
}

nlohmann::ordered_json to_json(const CrashReport& report) {
  return json_fields::write(report, kReportFields);
}

std::string context_json_text(const CrashContext& context) {
  // Texts that are not UTF-8 are written with replacement characters rather
  // than failing the report.
  return to_json(context).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string collect_os_info() {
  const char* os = std::getenv("OS");
  // The null test comes first because getenv returns null for an unset variable.
  const bool usable = os != nullptr && is_valid_utf8(os);
  return fmt::format("linux {} ({})", machine_arch(), usable ? os : "");
}

std::string system_info_json(std::string_view arch, unsigned logical_cores) {
  // ordered_json keeps insertion order, so the sorted keys depend on the assignments below staying
  // alphabetical.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["arch"] = std::string(arch);
  if (logical_cores != 0) j["cpu_logical_cores"] = logical_cores;
  j["os"] = "linux";
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string collect_system_info() {
  // hardware_concurrency returns 0 when it cannot tell, which makes system_info_json leave the
  // count out.
  return system_info_json(machine_arch(), std::thread::hardware_concurrency());
}

}  // namespace tindlewick::crash_reporter
