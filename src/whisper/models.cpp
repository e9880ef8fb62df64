#include "whisper/models.h"

#include <fmt/format.h>

namespace tindlewick::whisper::models {

#ifndef TINDLEWICK_MODEL_HUB_ORIGIN
#define TINDLEWICK_MODEL_HUB_ORIGIN "https://huggingface.co"
#endif
#ifndef TINDLEWICK_WHISPER_REPO_OWNER
#define TINDLEWICK_WHISPER_REPO_OWNER "ggerganov"
#endif
#ifndef TINDLEWICK_PARAKEET_REPO_OWNER
#define TINDLEWICK_PARAKEET_REPO_OWNER "ggerganov"
#endif

HubConfig default_hub_config() {
  return {TINDLEWICK_MODEL_HUB_ORIGIN, TINDLEWICK_WHISPER_REPO_OWNER, TINDLEWICK_PARAKEET_REPO_OWNER};
}

std::string whisper_file_url(const HubConfig& hub, WhisperModelType model) {
  return fmt::format("{}/{}/{}/resolve/main/{}", hub.origin, hub.whisper_owner, kWhisperRepository,
                     catalogue_entry(model).file_name);
}

std::string whisper_pointer_url(const HubConfig& hub, WhisperModelType model) {
  return fmt::format("{}/{}/{}/raw/main/{}", hub.origin, hub.whisper_owner, kWhisperRepository,
                     catalogue_entry(model).file_name);
}

}  // namespace tindlewick::whisper::models
