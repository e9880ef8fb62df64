#pragma once
// The settings cell of the shared state, for the loads and saves of
// settings/settings_store.h:
//   settings::load_settings_from_disk(state::settings_cell(state));

#include "settings/settings_store.h"
#include "state/app_state.h"

namespace tindlewick::state {

inline settings::SettingsCell settings_cell(AppState& state) {
  return {state.app_settings.mutex, state.app_settings.value};
}

}  // namespace tindlewick::state
