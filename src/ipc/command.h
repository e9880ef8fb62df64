#pragma once
// One IPC command as the router sees it: a name and a function from the
// call's JSON argument object to the reply. `make_command` binds a command
// body to its argument specifications, so the arguments are read (in the
// order given, stopping at the first failure) before the body runs.
//
//   make_command("set_auto_paste", [&](bool enabled) { return set_auto_paste(ctx, enabled); },
//                ipc::required("enabled", json_read::read_bool));

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ipc/command_args.h"
#include "ipc/reply.h"

namespace tindlewick::ipc {

// Where the router runs a command. Main: at once on the GTK main loop, which
// waits for it, so it must answer quickly. Runtime: as a task on the worker
// pool, answering when it is done; every command that waits on the network,
// the disk (downloads, model loads), transcription, a dialog or a blocking
// system call is a Runtime command.
enum class RunsOn { Main, Runtime };

// One argument key as the command reads it, for the command table's checks.
struct ArgKey {
  std::string key;
  bool may_be_absent = false;
  bool operator==(const ArgKey&) const = default;
};

struct Command {
  std::string name;
  std::function<Reply(const nlohmann::json& args)> invoke;
  RunsOn runs_on = RunsOn::Main;
  // The argument keys in the order they are read.
  std::vector<ArgKey> args;
};

// The same command, marked to run on the worker pool.
inline Command on_runtime(Command command) {
  command.runs_on = RunsOn::Runtime;
  return command;
}

template <typename Body, typename... T>
Command make_command(std::string name, Body body, ArgSpec<T>... specs) {
  std::vector<ArgKey> keys{ArgKey{specs.key, specs.may_be_absent}...};
  auto invoke = [name, body = std::move(body),
                 ... specs = std::move(specs)](const nlohmann::json& args) -> Reply {
    std::tuple<std::optional<T>...> values;
    std::optional<TindlewickError> failure;
    auto take_one = [&](const auto& spec, auto& slot) {
      if (failure) return;
      auto value = take_arg(name, args, spec);
      if (value)
        slot.emplace(std::move(*value));
      else
        failure = std::move(value).error();
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) { (take_one(specs, std::get<I>(values)), ...); }
    (std::index_sequence_for<T...>{});
    if (failure) return std::unexpected(std::move(*failure));
    return std::apply(
        [&](auto&... value) -> Reply {
          if constexpr (std::is_void_v<decltype(body(std::move(*value)...))>) {
            body(std::move(*value)...);
            return nlohmann::ordered_json(nullptr);
          } else {
            return to_reply(body(std::move(*value)...));
          }
        },
        values);
  };
  return Command{std::move(name), std::move(invoke), RunsOn::Main, std::move(keys)};
}

// Looks a command up by its exact name (case-sensitive, untrimmed).
const Command* find_command(std::span<const Command> commands, std::string_view name);

}  // namespace tindlewick::ipc
