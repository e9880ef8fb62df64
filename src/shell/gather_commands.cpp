/*
 * Builds one list of IPC commands by asking each area for its own and moving them into a shared
 * vector. Each area is handed just the services its commands work over.
 */
#include "shell/gather_commands.h"

#include "audio/commands.h"
#include "claim/commands.h"
#include "cloud/commands.h"
#include "dictation/dictation_commands.h"
#include "hotkeys/registration.h"
#include "native/accessibility.h"
#include "packaging/packaging.h"
#include "parakeet/commands.h"
#include "pill/commands.h"
#include "providers/key_commands.h"
#include "settings_commands/command_table.h"
#include "shell/shell_commands.h"
#include "telemetry/onboarding_step.h"
#include "updater/commands.h"
#include "whisper/model_commands.h"

namespace tindlewick::shell {

// The members dereferenced here, such as the launcher, the pill and the parakeet services, must be
// set before the call.
std::vector<ipc::Command> gather_commands(AppServices& s) {
  std::vector<ipc::Command> commands;
  auto add = [&commands](std::vector<ipc::Command> more) {
    for (auto& c : more) commands.push_back(std::move(c));
  };
  // The list keeps the order of these calls. Names are not compared, so a command supplied by two
  // areas would appear twice.
  add(settings_commands::settings_commands(s.settings_services));
  add(packaging::packaging_commands(*s.platform.launcher));
  add(audio::audio_commands(s.capture, *s.platform.audio, s.state));
  add(whisper::models::model_commands(s.models, s.downloads));
  add(parakeet::parakeet_commands(*s.parakeet_services));
  add(dictation::dictation_commands(s.dictation));
  add(hotkeys::hotkey_commands(s.dictation.registration));
  add(native::accessibility_commands(*s.platform.accessibility));
  add(providers::provider_key_commands(s.keys));
  add(cloud::cloud_commands(s.cloud));
  add(claim::claim_commands(s.claims));
  add(pill::pill_commands(*s.pill));
  // This area supplies a single command rather than a vector, so it bypasses the helper.
  commands.push_back(telemetry::log_onboarding_step_command(s.steps));
  add(updater::updater_commands(s.updater_app));
  add(shell_commands(s.state));
  return commands;
}

}  // namespace tindlewick::shell
