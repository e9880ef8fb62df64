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

// The arguments of the restarted copy, from those this copy was started with
// (without the program name): its options ("--silent") in order, and none of
// its operands. An operand is what a launch was for, such as a claim link
// whose token is good for one use; the restart must not act on it again.
std::vector<std::string> restart_arguments(const std::vector<std::string>& launch_args);

}  // namespace tindlewick::updater
