/*
 * Combines configure-time values with an optional environment override of the origin.
 */
#include "download/hub_config.h"

#include <cstdlib>

#include "core/utf8.h"

namespace tindlewick::download {

std::string_view builtin_hub_origin() { return TINDLEWICK_MODEL_HUB_ORIGIN; }

HubConfig configured_hub() {
  std::string_view origin = builtin_hub_origin();
  const char* value = std::getenv(kModelHubVariable);
  if (value != nullptr && *value != '\0' && is_valid_utf8(value)) origin = value;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  // origin may still view the string getenv returned, so the result takes its own copy.
  return {std::string(origin), TINDLEWICK_WHISPER_REPO_OWNER, TINDLEWICK_PARAKEET_REPO_OWNER};
}

}  // namespace tindlewick::download
