/*
 * Fills a ProgramConfig with the built-in version, update feed origin and public key, leaving the
 * provider origins at their defaults.
 */
#include "shell/program_config.h"

#include "core/app_version.h"
#include "updater/update_plugin_linux.h"

namespace tindlewick::shell {

ProgramConfig builtin_program_config() {
  return ProgramConfig{
      .version = std::string(app_version()),
      .update_feed_origin = updater::update_feed_origin(),
      .update_public_key = updater::update_public_key(),
      .provider_origins = {},
  };
}

}  // namespace tindlewick::shell
