#pragma once
// The record a fatal crash leaves behind: written by the fatal-signal handler
// into a file opened in advance, read and turned into a crash report at the
// next start. A small line-oriented text:
//
//   tindlewick-crash-record 1
//   pid 4242
//   signal 11
//   address 0x10
//   message std::terminate: uncaught std::runtime_error: boom   (optional)
//   frames
//   ./tindlewick(+0x1a2b) [0x55d0c0a1a2b]                       (any number)
//   end
//
// A record without its "end" line (the process died while writing) or with
// any line out of this shape is damaged and is discarded, never reported.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash_reporter/crash_report.h"

namespace tindlewick::crash_reporter {

inline constexpr std::string_view kFatalRecordMagic = "tindlewick-crash-record 1";
// Longest record read; a larger file is damaged.
inline constexpr std::size_t kFatalRecordMaxBytes = 256 * 1024;
// Longest message kept by the terminate handler.
inline constexpr std::size_t kFatalMessageMaxBytes = 1024;

// Writes a record to `fd` with write(2) only: no allocation, no lock, no
// stdio, so it may run inside a signal handler. `message` may be null; it is
// written up to kFatalMessageMaxBytes with control characters as blanks.
// The frames are rendered with backtrace_symbols_fd. Async-signal-safe.
void write_fatal_record(int fd, int pid, int signal_number, std::uintptr_t address, const char* message,
                        void* const* frames, int frame_count) noexcept;

struct FatalRecord {
  int pid = 0;
  int signal_number = 0;
  std::uint64_t address = 0;
  std::optional<std::string> message;
  std::vector<std::string> frames;
};

// Reads a record; the error says what is damaged ("no end line", "bad signal
// line", ...). Pure.
std::expected<FatalRecord, std::string> parse_fatal_record(std::string_view text);

// "SIGSEGV" for 11 and the other fatal signals, "signal 42" otherwise. Pure.
std::string signal_name(int signal_number);

// The crash report of a record: error_type "panic"; error_message the
// message (or "Fatal signal SIGSEGV") joined by " at " to the address
// ("0x10", or "unknown address" when it is 0); stack_trace the frame lines; the context with only `use_gpu`
// and `system_info`, like a panic's. Pure.
CrashReport crash_report_from_record(const FatalRecord& record, const std::string& app_version,
                                     const std::string& os_info, bool use_gpu,
                                     const std::string& system_info);

}  // namespace tindlewick::crash_reporter
