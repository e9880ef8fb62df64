#pragma once
// The program's own IPC commands: the one table of the 108 names, the
// argument keys each reads (in order) and where each runs. The commands
// themselves are built by their areas (settings, whisper, claim, ...) and
// gathered by `gather_commands`; the table is what they are checked against,
// so a command that goes missing, is registered twice, reads another key or
// moves thread is caught by the shell's tests.
//
// Where a command runs (ipc::RunsOn):
//   Main     on the GTK main loop, which waits for it: reading or changing
//            shared state, saving settings.json, hotkey registration,
//            starting and stopping capture, deleting a model file, window
//            operations.
//   Runtime  on the worker pool, answering when done: everything that waits
//            on the network, downloads, model loads, transcription, the
//            dictation pipeline, a dialog, a program start, or the keyring
//            (a Secret Service call can wait on an unlock prompt, so the six
//            keyring commands run here too).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.h"

namespace tindlewick::web_host {

struct CommandSpec {
  std::string_view name;
  ipc::RunsOn runs_on;
  std::vector<ipc::ArgKey> args;
  // The area whose code does the work.
  std::string_view served_by;
};

// The 108 commands in the table's order.
std::span<const CommandSpec> command_specs();

// The spec of `name` (exact, case-sensitive), or null.
const CommandSpec* find_command_spec(std::string_view name);

// How `commands` (the program's gathered list) differs from the table, one
// line per difference: a name missing, unknown or registered twice, another
// thread, other argument keys. Empty when they agree.
std::vector<std::string> command_table_mismatches(std::span<const ipc::Command> commands);

}  // namespace tindlewick::web_host
