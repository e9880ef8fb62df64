#pragma once
// Reading a whole file into memory with the system's own error, without the
// exceptions that iostreams raise for a directory or a failing device.

#include <filesystem>
#include <string>

#include "core/error.h"

namespace tindlewick::fs {

// The file's bytes. Fails with the Io error of open or read (a directory fails
// with "Is a directory (os error 21)"). Any thread.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace tindlewick::fs
