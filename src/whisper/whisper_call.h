#pragma once
// Calls into whisper.cpp that no exception can escape. whisper.cpp is C++
// behind a C interface, and some of its paths throw (std::out_of_range from a
// vocabulary lookup, std::bad_alloc, std::runtime_error from a backend that
// cannot start); nothing above the engine expects an exception, and one that
// escaped a blocking job would end the process. The engine runs every call
// that can throw through call_whisper and reports the exception as its own
// error.

#include <fmt/format.h>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace tindlewick::whisper::engine {

// The call's result, or "whisper.cpp threw: {what}" ("whisper.cpp threw an
// unknown exception" for something that is not a std::exception).
template <typename Call>
std::expected<std::invoke_result_t<Call>, std::string> call_whisper(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("whisper.cpp threw: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("whisper.cpp threw an unknown exception"));
  }
}

}  // namespace tindlewick::whisper::engine
