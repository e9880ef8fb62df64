#pragma once
// Restarting the application after an update: the process replaces itself
// with the newly installed program (execv), keeping its process id, so the
// new copy never meets the old one at the single-instance lock. Every file
// descriptor the program opens carries close-on-exec, so the lock and the
// instance socket are released by the exec itself.

#include <filesystem>
#include <string>
#include <vector>

namespace tindlewick::updater {

// Flushes the logs and executes `program` with argv = {program, args...}.
// Returns only when the exec failed, with the reason. Any thread; the other
// threads end with the process image.
std::string relaunch_in_place(const std::filesystem::path& program, const std::vector<std::string>& args);

// The arguments this process was started with, without the program name
// (from /proc/self/cmdline); empty when they cannot be read.
std::vector<std::string> current_arguments();

}  // namespace tindlewick::updater
