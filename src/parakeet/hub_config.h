#pragma once
// The model hub this build downloads from: the origin and the repository
// owners set at configure time (TINDLEWICK_MODEL_HUB_ORIGIN,
// TINDLEWICK_WHISPER_REPO_OWNER, TINDLEWICK_PARAKEET_REPO_OWNER). Tests pass
// their loopback hub in a HubConfig of their own instead.

#include "whisper/models.h"

namespace tindlewick::parakeet {

whisper::models::HubConfig configured_hub();

}  // namespace tindlewick::parakeet
