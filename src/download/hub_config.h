#pragma once
// The model hub that both engine kinds download from. The hub serves a file's
// content under "/resolve/main/" and its Git-LFS pointer text under
// "/raw/main/". configured_hub() gives the values set at configure time
// (TINDLEWICK_MODEL_HUB_ORIGIN, TINDLEWICK_WHISPER_REPO_OWNER,
// TINDLEWICK_PARAKEET_REPO_OWNER), with the origin replaced by the
// environment variable TINDLEWICK_MODEL_HUB_URL when that is set (tests of the
// real program point it at their loopback hub). Whatever the origin, the HTTP
// client fetches only https, or plain http from a loopback host.

#include <string>
#include <string_view>

namespace tindlewick::download {

inline constexpr const char* kModelHubVariable = "TINDLEWICK_MODEL_HUB_URL";

struct HubConfig {
  // Scheme and host, no trailing slash, e.g. "https://huggingface.co".
  std::string origin;
  // Hub account owning the Whisper repository "whisper.cpp".
  std::string whisper_owner;
  // Hub account owning the second engine kind's model repository.
  std::string parakeet_owner;
};

// The origin set at configure time.
std::string_view builtin_hub_origin();

// The configured hub, its origin from TINDLEWICK_MODEL_HUB_URL when that is
// set, non-empty and valid UTF-8 (every trailing "/" removed). Reads only the
// environment: any thread.
HubConfig configured_hub();

}  // namespace tindlewick::download
