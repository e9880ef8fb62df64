/*
 * Builds the report by appending to one string: desktop state first, then data folder, selected
 * model and the models found on disk. The data folder gates the rest: if it cannot be resolved,
 * its error text ends the report and the settings are not loaded.
 */
#include "app/about.h"

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/value_types.h"
#include "native/accessibility.h"
#include "settings/settings_store.h"
#include "state/settings_cell.h"
#include "whisper/models.h"

namespace tindlewick::app {

std::string describe_capabilities(state::AppState& state) {
  std::string out =
      "Tindlewick 0.1.0 (development build)\n"
      "This build has the core libraries: settings, audio capture, Whisper transcription,\n"
      "model downloads and the settings commands. The tray, the pill and the main window\n"
      "are not there yet, so there is nothing to dictate into from here.\n\n";

  if (const auto problem = native::desktop_unavailable_reason())
    out += fmt::format("Desktop:        {}\n", *problem);
  else
    out += "Desktop:        X11 display with XTEST: hotkeys, typing and pasting can work\n";

  const auto data_dir = app_data_dir();
  if (!data_dir) return out + data_dir.error().to_string() + "\n";
  out += fmt::format("Data folder:    {}\n", data_dir->string());

  // Has to run before selected_model is read, or the report would show whatever `state` held
  // before the load.
  settings::load_settings_from_disk(state::settings_cell(state));
  const auto selected = state.app_settings.get().selected_model;
  out += fmt::format("Selected model: {}\n", display_name(selected));

  const auto folders = whisper::models::ModelFolders::from_environment();
  std::string present;
  for (const auto model : kWhisperModelTypesDisplayed) {
    const auto path = folders.find_model_path(model);
    // The lookup can fail, or succeed and find nothing; either way the model is left out without
    // an error line.
    if (path && *path) present += fmt::format("  {} ({})\n", display_name(model), (*path)->string());
  }
  out += present.empty() ? "Models present: none yet\n" : "Models present:\n" + present;
  return out;
}

}  // namespace tindlewick::app
