/*
 * Looks a command up by name through an index into the command list, then runs it in place or on
 * the pool with one shared closure. That closure answers the call on success and on an exception
 * alike; only the handling of the exception afterwards depends on the thread.
 */
#include "web_host/invoke_router.h"

#include <fmt/format.h>

#include <exception>

#include "core/logging.h"

namespace tindlewick::web_host {
namespace {

TW_LOGGER("tindlewick_lib::shell");

}  // namespace

InvokeRouter::InvokeRouter(std::vector<ipc::Command> commands, runtime::TaskRunner& tasks)
    : commands_(std::move(commands)), tasks_(tasks) {
  // `emplace` leaves an existing key alone, which is what lets the first of two equal names win.
  for (std::size_t i = 0; i < commands_.size(); ++i) index_.emplace(commands_[i].name, i);
}

std::string InvokeRouter::not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool InvokeRouter::invoke(std::string_view name, nlohmann::json args, Resolver resolve) const {
  auto it = index_.find(std::string(name));
  if (it == index_.end()) return false;
  const ipc::Command& command = commands_[it->second];
  // The command is captured by reference: the list does not change after construction, but the
  // router must outlive the tasks it has spawned.
  auto run = [&command, args = std::move(args), resolve = std::move(resolve)] {
    ipc::Reply reply;
    try {
      reply = command.invoke(args);
    } catch (...) {
      // Answers before rethrowing, so the page's call is not left waiting.
      resolve(std::unexpected(TindlewickError::plain(fmt::format("{} failed unexpectedly", command.name))));
      throw;
    }
    resolve(std::move(reply));
  };
  if (command.runs_on == ipc::RunsOn::Main) {
    try {
      run();
    } catch (...) {
      // Already answered; the main loop goes on.
      log().error("[IPC] Command {} failed unexpectedly", command.name);
    }
  } else {
    tasks_.spawn(std::move(run));
  }
  return true;
}

}  // namespace tindlewick::web_host
