/*
 * Restarts the program by exec, carrying over only the launch arguments that begin with a dash.
 * restart_arguments makes that list and relaunch_in_place takes it.
 */
#include "updater/relaunch.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindlewick::updater {

std::string relaunch_in_place(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  // These point into `owned`, which must not grow from here on.
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A successful exec runs no destructors, so log lines still buffered would be lost.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  ::execv(owned.front().c_str(), argv.data());
  // Read at once, before the formatting calls can change it.
  const int error = errno;
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& launch_args) {
  std::vector<std::string> kept;
  for (const auto& arg : launch_args)
    if (arg.starts_with("-")) kept.push_back(arg);
  return kept;
}

}  // namespace tindlewick::updater
