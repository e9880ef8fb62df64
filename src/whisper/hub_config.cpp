/*
 * Packs three build-time macros into a HubConfig by position, in its member order.
 */
#include "whisper/hub_config.h"

namespace tindlewick::whisper::models {

HubConfig configured_hub() {
  return {TINDLEWICK_MODEL_HUB_ORIGIN, TINDLEWICK_WHISPER_REPO_OWNER, TINDLEWICK_PARAKEET_REPO_OWNER};
}

}  // namespace tindlewick::whisper::models
