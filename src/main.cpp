#include <cstdio>

#include "app/about.h"
#include "core/logging.h"

int main() {
  tindlewick::logging::init_from_env();
  std::fputs(tindlewick::app::describe_capabilities().c_str(), stdout);
  return 0;
}
