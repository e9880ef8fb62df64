/*
 * Wraps the two permission checks as IPC commands whose handlers capture the checker by reference,
 * so each invocation asks it again and no answer is stored here.
 */
#include "native/accessibility.h"

namespace tindlewick::native {

std::vector<ipc::Command> accessibility_commands(Accessibility& accessibility) {
  return {
      ipc::make_command("check_accessibility_permission",
                        [&accessibility] { return accessibility.is_accessibility_trusted(); }),
      ipc::make_command("request_accessibility_permission",
                        [&accessibility] { return accessibility.prompt_accessibility_permission(); }),
  };
}

}  // namespace tindlewick::native
