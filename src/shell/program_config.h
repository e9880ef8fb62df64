#pragma once
// What a build of the program is configured with: the version it reports
// (to the update feed, the pages and crash and usage reports), the update
// feed and the key its archives are signed with, and the language-model
// providers' addresses. The program uses the built-in values; a test copy of
// the program hands in its own (loopback servers, a key made for the test,
// the version of the copy under test). Plain data; any thread.

#include <string>

#include "providers/process_text.h"

namespace tindlewick::shell {

struct ProgramConfig {
  std::string version;
  // "https://tindlewick.app"; plain http only for a loopback feed.
  std::string update_feed_origin;
  // Base64 of the minisign public-key file.
  std::string update_public_key;
  providers::ProviderOrigins provider_origins;
};

// The values built into this program (TINDLEWICK_APP_VERSION,
// TINDLEWICK_UPDATE_ORIGIN, TINDLEWICK_UPDATE_PUBKEY, the providers' own
// addresses).
ProgramConfig builtin_program_config();

}  // namespace tindlewick::shell
