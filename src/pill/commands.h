#pragma once
// The pill's IPC commands, for the shell's command table. All run on the
// main thread and none fails:
//   show_main_view {view: string}
//   set_pill_hit_rect {x, y, w, h: numbers}
//   pill_context_menu
//   set_pill_visible {visible: bool}
//   hide_to_tray

#include <vector>

#include "ipc/command.h"
#include "pill/pill.h"

namespace tindlewick::pill {

// The commands bound to `pill`, which must outlive them.
std::vector<ipc::Command> pill_commands(Pill& pill);

}  // namespace tindlewick::pill
