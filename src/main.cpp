#include <cstdio>

#include "app/about.h"

int main() {
  std::fputs(tindlewick::app::describe_capabilities().c_str(), stdout);
  return 0;
}
