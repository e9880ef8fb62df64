#pragma once
// What this build of the program can do so far, printed at start-up until the
// windows exist: the data folder, the settings as loaded (with recovery of a
// damaged file), and the speech models present.

#include <string>

#include "state/app_state.h"

namespace tindlewick::app {

// Loads the settings into `state` (never writes anything) and describes what
// this build can do with them. Start-up thread.
std::string describe_capabilities(state::AppState& state);

}  // namespace tindlewick::app
