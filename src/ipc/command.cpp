/*
 * Scans in table order, so the first match wins; the result points into the caller's table.
 */
#include "ipc/command.h"

namespace tindlewick::ipc {

const Command* find_command(std::span<const Command> commands, std::string_view name) {
  for (const auto& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace tindlewick::ipc
