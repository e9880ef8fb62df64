/*
 * Writes the crash record from inside a signal handler, and reads it back in a later process to
 * build a crash report. The writer formats into a fixed buffer and uses plain write calls, since
 * the heap may be unusable at that point. The format is line based: a magic line, pid, signal,
 * address, an optional message, the frames and a closing "end" line. The parser relies on that
 * order, so both sides must change together.
 */
#include "crash_reporter/fatal_record.h"

#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstring>

namespace tindlewick::crash_reporter {
namespace {

// A fixed buffer for building lines inside a signal handler.
class SignalSafeLine {
 public:
  void text(const char* s) noexcept {
    while (*s != '\0') byte(*s++);
  }
  void decimal(long long value) noexcept {
    if (value < 0) {
      byte('-');
      value = -value;
    }
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are then emitted backwards. The do-while makes 0 print as
    // "0" and not as nothing.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 24);
    while (n > 0) byte(digits[--n]);
  }
  void hex(std::uintptr_t value) noexcept {
    text("0x");
    // Two hex digits per byte cover the largest value. For 0x1f the loop stores 'f' then '1',
    // which come out as "0x1f".
    char digits[2 * sizeof(value)];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0 && n < static_cast<int>(sizeof(digits)));
    while (n > 0) byte(digits[--n]);
  }
  void byte(char c) noexcept {
    // Bytes beyond the buffer are dropped, so a long line is cut rather than written past the end.
    if (length_ < sizeof(buffer_)) buffer_[length_++] = c;
  }
  void flush(int fd) noexcept {
    std::size_t done = 0;
    // write may take only part of the bytes, so the rest is tried again; an error or a zero result
    // gives up.
    while (done < length_) {
      const auto wrote = ::write(fd, buffer_ + done, length_ - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    length_ = 0;
  }

 private:
  char buffer_[kFatalMessageMaxBytes + 64];
  std::size_t length_ = 0;
};

template <typename T>
bool read_number(std::string_view text, T& out, int base = 10) {
  // from_chars does not accept a "0x" prefix, so it is required and removed here.
  if (base == 16) {
    if (!text.starts_with("0x")) return false;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The whole text must be used up: "12x" fails although 12 was read.
  return ec == std::errc{} && end == text.data() + text.size();
}

bool printable_line(std::string_view line) {
  // unsigned char matters: as signed values, bytes from 0x80 up would be negative and UTF-8 text
  // would be refused.
  for (unsigned char c : line)
    if (c < 0x20 && c != '\t') return false;
  return true;
}

}  // namespace

void write_fatal_record(int fd, int pid, int signal_number, std::uintptr_t address, const char* message,
                        void* const* frames, int frame_count) noexcept {
  if (fd < 0) return;
  SignalSafeLine line;
  // Passed on as a C string, so the magic constant must be null-terminated.
  line.text(kFatalRecordMagic.data());
  line.text("\npid ");
  line.decimal(pid);
  line.text("\nsignal ");
  line.decimal(signal_number);
  line.text("\naddress ");
  line.hex(address);
  line.byte('\n');
  if (message != nullptr) {
    line.text("message ");
    for (std::size_t i = 0; i < kFatalMessageMaxBytes && message[i] != '\0'; ++i) {
      const auto c = static_cast<unsigned char>(message[i]);
      // Control characters become spaces. A newline in the message would otherwise split it into
      // lines that the parser refuses.
      line.byte(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    }
    line.byte('\n');
  }
  line.text("frames\n");
  // backtrace_symbols_fd writes straight to the descriptor, so the buffered header has to go out
  // first or the frames would precede it.
  line.flush(fd);
  // Unlike backtrace_symbols, this variant does not allocate its result with malloc, which matters
  // inside a signal handler.
  if (frame_count > 0) ::backtrace_symbols_fd(frames, frame_count, fd);
  // Written last as the mark of a complete record; the parser refuses a text without it.
  line.text("end\n");
  line.flush(fd);
  ::fsync(fd);
}

std::expected<FatalRecord, std::string> parse_fatal_record(std::string_view text) {
  if (text.size() > kFatalRecordMaxBytes) return std::unexpected("record too large");
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A text cut in the middle of a line has no final newline and ends here.
    if (end == std::string_view::npos) return std::unexpected("no end line");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.empty() || lines.front() != kFatalRecordMagic) return std::unexpected("not a crash record");
  if (lines.back() != "end") return std::unexpected("no end line");

  FatalRecord record;
  std::size_t i = 1;
  // Takes the value of line i when it starts with the name and a space, then moves on: "pid 812"
  // gives "812". On a mismatch i stays put, which lets the optional message be absent. The bound
  // keeps the closing line from being read as a field.
  auto field = [&](std::string_view name) -> std::optional<std::string_view> {
    if (i + 1 >= lines.size() || !lines[i].starts_with(name) || lines[i].size() <= name.size() ||
        lines[i][name.size()] != ' ')
      return std::nullopt;
    return lines[i++].substr(name.size() + 1);
  };
  auto pid = field("pid");
  if (!pid || !read_number(*pid, record.pid) || record.pid <= 0) return std::unexpected("bad pid line");
  auto signal = field("signal");
  if (!signal || !read_number(*signal, record.signal_number) || record.signal_number <= 0 ||
      record.signal_number > 64)
    return std::unexpected("bad signal line");
  auto address = field("address");
  if (!address || !read_number(*address, record.address, 16)) return std::unexpected("bad address line");
  if (auto message = field("message")) {
    if (message->size() > kFatalMessageMaxBytes || !printable_line(*message))
      return std::unexpected("bad message line");
    record.message = std::string(*message);
  }
  if (i >= lines.size() || lines[i] != "frames") return std::unexpected("no frames line");
  // Stops before the last line, already known to be "end". No frames at all is accepted.
  for (++i; i + 1 < lines.size(); ++i) {
    if (!printable_line(lines[i])) return std::unexpected("bad frame line");
    record.frames.emplace_back(lines[i]);
  }
  return record;
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return fmt::format("signal {}", signal_number);
  }
}

CrashReport crash_report_from_record(const FatalRecord& record, const std::string& app_version,
                                     const std::string& os_info, bool use_gpu,
                                     const std::string& system_info) {
  // Only these two context fields are known for a fatal crash; the others stay absent and are
  // written as null.
  CrashContext context;
  context.use_gpu = use_gpu;
  context.system_info = system_info;
  CrashReport report;
  report.app_version = app_version;
  report.os_info = os_info;
  report.gpu_enabled = use_gpu;
  report.error_type = "panic";
  // Signal 11 without a message at address 0x10 gives "Fatal signal SIGSEGV at 0x10"; a stored
  // terminate text takes the place of the signal name.
  const auto what = record.message ? *record.message : "Fatal signal " + signal_name(record.signal_number);
  // Only the fault signals carry an address; an abort has none.
  report.error_message = record.address != 0 ? fmt::format("{} at {:#x}", what, record.address)
                                             : fmt::format("{} at unknown address", what);
  std::string trace;
  for (const auto& frame : record.frames) {
    trace += frame;
    trace += '\n';
  }
  report.stack_trace = std::move(trace);
  report.context_json = context_json_text(context);
  return report;
}

}  // namespace tindlewick::crash_reporter
