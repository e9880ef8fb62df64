/*
 * Reads processor and memory figures from /proc, formats capabilities as one line, and compares
 * such a line with the one kept on disk. query_machine fills only the CPU, core and memory fields;
 * the others keep their defaults. When the comparison or the writing fails, the answer is still
 * true, so a failing disk leads to repeated reports rather than none.
 */
#include "web_host/system_caps.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/ascii.h"
#include "core/logging.h"
#include "fs/read_file.h"

namespace tindlewick::web_host {
namespace {

TW_LOGGER("tindlewick_lib::system_caps");

}  // namespace

std::string fingerprint_line(const SystemCapabilities& c) {
  return fmt::format(
      "cpu={} ({} cores), ram_mb={}, mic_count={}, default_mic={}, whisper_backend={}, recording_mode={}, "
      "gpu_vendor={}",
      c.cpu, c.cores, c.ram_mb, c.mic_count, c.default_mic, c.whisper_backend, c.recording_mode,
      c.gpu_vendor);
}

std::string capabilities_details(const SystemCapabilities& c) {
  return fmt::format(
      "cpu={} ({} cores), ram_mb={}, ram_avail_mb={}, mic_count={}, default_mic={}, whisper_backend={}, "
      "recording_mode={}, gpu_vendor={}",
      c.cpu, c.cores, c.ram_mb, c.ram_avail_mb, c.mic_count, c.default_mic, c.whisper_backend,
      c.recording_mode, c.gpu_vendor);
}

SystemCapabilities query_machine() {
  SystemCapabilities caps;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) caps.cpu = std::string(trim_ascii(line.substr(colon + 1), " \t\r\n"));
      break;
    }
  }
  if (caps.cpu.empty()) caps.cpu = "unknown";
  // The standard library answers 0 when it cannot tell the number.
  caps.cores = std::thread::hardware_concurrency();
  std::ifstream meminfo("/proc/meminfo");
  while (std::getline(meminfo, line)) {
    std::istringstream in(line);
    std::string key;
    std::uint64_t kib = 0;
    in >> key >> kib;
    // The file counts in KiB and the division rounds down: 16384256 becomes 16000.
    if (key == "MemTotal:") caps.ram_mb = kib / 1024;
    if (key == "MemAvailable:") caps.ram_avail_mb = kib / 1024;
  }
  return caps;
}

bool store_fingerprint_if_changed(const Result<std::filesystem::path>& data_dir, const std::string& line) {
  if (!data_dir) {
    log().warn("[SystemCaps] data_local_dir unavailable, emitting capabilities");
    return true;
  }
  const auto path = *data_dir / "system_caps_last";
  if (auto stored = fs::read_file(path); stored && *stored == line) return false;
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) {
    log().warn("[SystemCaps] failed to create parent dir: {}", ec.message());
    return true;
  }
  // The temporary file, system_caps_last.tmp, lies in the same folder, so the rename replaces the
  // old line in one step.
  const auto temp = std::filesystem::path(path).replace_extension("tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << line;
    // Closing flushes the buffered text, so an error such as a full disk shows in the check below,
    // before a cut-off file could replace the stored line.
    out.close();
    if (!out) {
      log().warn("[SystemCaps] failed to write temp file: {}", std::strerror(errno));
      return true;
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    log().warn("[SystemCaps] failed to rename temp file: {}", ec.message());
    // The old fingerprint stays in place, so the next comparison with this line differs again.
    std::filesystem::remove(temp, ec);
  }
  return true;
}

}  // namespace tindlewick::web_host
