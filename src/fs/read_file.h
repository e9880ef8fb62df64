#pragma once
// Reading a whole file into memory with the system's own error, without the
// exceptions that iostreams raise for a directory or a failing device; and
// the name under which a file found unreadable is kept.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace tindlewick::fs {

// The file's bytes. Fails with the Io error of open or read (a directory fails
// with "Is a directory (os error 21)"). Any thread.
Result<std::string> read_file(const std::filesystem::path& path);

// Where a file found damaged is kept before anything replaces it: beside it,
// as "<file>.unreadable-<seconds since 1970>" (0 for a clock before 1970).
// Pure; any thread.
std::filesystem::path unreadable_copy_path(const std::filesystem::path& file,
                                           std::chrono::system_clock::time_point now);

}  // namespace tindlewick::fs
