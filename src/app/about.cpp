#include "app/about.h"

namespace tindlewick::app {

std::string describe_capabilities() {
  return "Tindlewick 0.1.0 (development build)\n"
         "This build has the core libraries only: no tray, pill or main window yet.\n"
         "Run the test command from the README to exercise what exists.\n";
}

}  // namespace tindlewick::app
