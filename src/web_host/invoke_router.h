#pragma once
// The invoke handler: routes one IPC call of a page to the program's command
// of that name (the exact name, case-sensitive) and answers the call once.
//
//   unknown name   -> false; the caller rejects with "Command {name} not found"
//                     (not_found_text) and nothing runs
//   Main command   -> runs at once on the calling thread (the main loop) and
//                     answers before `invoke` returns
//   Runtime command-> handed to the worker pool; `invoke` returns at once and
//                     the answer comes from the worker when the command ends
//
// Argument errors reject from where the command runs (ipc/command_args.h).
// A command that throws is answered "{name} failed unexpectedly" and, on a
// worker, the exception goes on to the pool, which reports it as a crash.
// The caller's window is not looked at: any window may call any command.
//
// Threads: `invoke` on the main loop; the resolver is called on the main
// loop (Main) or on a worker (Runtime), exactly once either way.

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/command.h"
#include "runtime/task_runner.h"

namespace tindlewick::web_host {

class InvokeRouter {
 public:
  using Resolver = std::function<void(ipc::Reply)>;

  // Duplicate names: the first registration wins (the command table's tests
  // keep the list free of them).
  InvokeRouter(std::vector<ipc::Command> commands, runtime::TaskRunner& tasks);

  bool invoke(std::string_view name, nlohmann::json args, Resolver resolve) const;

  std::span<const ipc::Command> commands() const { return commands_; }

  static std::string not_found_text(std::string_view name);

 private:
  std::vector<ipc::Command> commands_;
  std::unordered_map<std::string, std::size_t> index_;
  runtime::TaskRunner& tasks_;
};

}  // namespace tindlewick::web_host
