#include <cstdio>

#include "app/about.h"
#include "core/logging.h"
#include "state/app_state.h"

int main() {
  tindlewick::logging::init_from_env();
  const auto state = tindlewick::state::AppState::create();
  std::fputs(tindlewick::app::describe_capabilities(*state).c_str(), stdout);
  return 0;
}
