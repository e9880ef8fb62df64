#pragma once
// The model hub that both engine kinds download from. The hub serves a file's
// content under "/resolve/main/" and its Git-LFS pointer text under
// "/raw/main/". configured_hub() gives the values set at configure time
// (TINDLEWICK_MODEL_HUB_ORIGIN, TINDLEWICK_WHISPER_REPO_OWNER,
// TINDLEWICK_PARAKEET_REPO_OWNER); tests pass their loopback hub in a
// HubConfig of their own instead.

#include <string>

namespace tindlewick::whisper::models {

struct HubConfig {
  // Scheme and host, no trailing slash, e.g. "https://huggingface.co".
  std::string origin;
  // Hub account owning the Whisper repository "whisper.cpp".
  std::string whisper_owner;
  // Hub account owning the second engine kind's model repository.
  std::string parakeet_owner;
};

HubConfig configured_hub();

}  // namespace tindlewick::whisper::models
