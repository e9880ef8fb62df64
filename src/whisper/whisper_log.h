#pragma once
// whisper.cpp and ggml report through one process-wide log callback. This
// routes their lines to our log at debug level (a model load alone writes
// hundreds) and remembers, per thread, the last error or warning line, because
// whisper.cpp's functions return only NULL or a code and the explanation is in
// that line.

#include <string>

namespace tindlewick::whisper::engine {

// Installs the callback (once per process; later calls do nothing). Any thread.
void route_whisper_log();

// Forgets the calling thread's last whisper.cpp error line.
void clear_last_whisper_error();

// The last error (or, failing that, warning) line whisper.cpp wrote on the
// calling thread since clear_last_whisper_error(), without its trailing
// newline; `fallback` when it wrote none.
std::string last_whisper_error(std::string fallback);

}  // namespace tindlewick::whisper::engine
