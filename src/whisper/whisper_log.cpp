/*
 * Receives whisper.cpp's log lines, passes them on at debug level and keeps the latest error and
 * warning for the thread that wrote them. With the callback installed, a caller clears the record,
 * calls whisper.cpp and then asks for the reason, all on one thread; without the clear, a line
 * from an earlier call could be returned.
 */
#include "whisper/whisper_log.h"

#include <whisper.h>

#include <mutex>
#include <string_view>

#include "whisper/engine_log.h"

namespace tindlewick::whisper::engine {
namespace {

struct LastLine {
  std::string error;
  std::string warning;
  ggml_log_level last_level = GGML_LOG_LEVEL_NONE;
};

thread_local LastLine t_last;

std::string_view without_newline(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void on_whisper_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  const std::string_view line = without_newline(text);
  switch (level) {
    case GGML_LOG_LEVEL_ERROR:
      t_last.error.assign(line);
      t_last.last_level = level;
      break;
    case GGML_LOG_LEVEL_WARN:
      t_last.warning.assign(line);
      t_last.last_level = level;
      break;
    case GGML_LOG_LEVEL_CONT:
      // A continuation belongs to the line before it.
      if (t_last.last_level == GGML_LOG_LEVEL_ERROR) t_last.error.append(line);
      if (t_last.last_level == GGML_LOG_LEVEL_WARN) t_last.warning.append(line);
      break;
    default:
      // Other levels are recorded too, so that a continuation of an info line is not appended to
      // an older error.
      t_last.last_level = level;
      break;
  }
  if (!line.empty()) engine_log().debug("[whisper.cpp] {}", line);
}

}  // namespace

void route_whisper_log() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_whisper_log, nullptr); });
}

void clear_last_whisper_error() { t_last = LastLine{}; }

std::string last_whisper_error(std::string fallback) {
  // An error wins even when a warning was written after it.
  if (!t_last.error.empty()) return t_last.error;
  if (!t_last.warning.empty()) return t_last.warning;
  return fallback;
}

}  // namespace tindlewick::whisper::engine
