/*
 * Pairs each IPC command name with readers for its named arguments and a lambda that passes the
 * values on to a Pill method. The lambdas hold a plain reference, not a shared pointer, and return
 * nothing, so a caller learns nothing about a missing window.
 */
#include "pill/commands.h"

#include "core/json_read.h"

namespace tindlewick::pill {

std::vector<ipc::Command> pill_commands(Pill& pill) {
  using ipc::make_command;
  using ipc::required;
  namespace jr = json_read;
  std::vector<ipc::Command> commands;
  commands.push_back(make_command(
      "show_main_view", [&pill](std::string view) { pill.show_main_view(view); },
      required("view", jr::read_string)));
  // All four values are doubles, so a swapped pair would still compile.
  commands.push_back(make_command(
      "set_pill_hit_rect",
      [&pill](double x, double y, double w, double h) { pill.set_pill_hit_rect(x, y, w, h); },
      required("x", jr::read_f64), required("y", jr::read_f64), required("w", jr::read_f64),
      required("h", jr::read_f64)));
  commands.push_back(make_command("pill_context_menu", [&pill] { pill.pill_context_menu(); }));
  commands.push_back(make_command(
      "set_pill_visible", [&pill](bool visible) { pill.set_pill_visible(visible); },
      required("visible", jr::read_bool)));
  commands.push_back(make_command("hide_to_tray", [&pill] { pill.hide_to_tray(); }));
  return commands;
}

}  // namespace tindlewick::pill
