#pragma once
// The settings cell of the shared state, for the loads and saves of
// settings/settings_store.h:
//   settings::load_settings_from_disk(settings::cell_of(state));

#include "settings/settings_store.h"
#include "state/app_state.h"

namespace tindlewick::settings {

inline SettingsCell cell_of(state::AppState& state) {
  return {state.app_settings.mutex, state.app_settings.value};
}

}  // namespace tindlewick::settings
