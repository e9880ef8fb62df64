#pragma once
// What this build of the program can do so far, printed at start-up until the
// windows exist.

#include <string>

namespace tindlewick::app {

std::string describe_capabilities();

}  // namespace tindlewick::app
