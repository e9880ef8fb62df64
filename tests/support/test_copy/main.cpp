// A copy of the program for tests of the real windows: the same program
// (shell::run), configured from its environment where the built program has
// constants, so a test can point it at servers of its own:
//   TW_TEST_UPDATE_ORIGIN    the update feed (the reference backend)
//   TW_TEST_UPDATE_PUBKEY    the public key of archives signed for the test
//   TW_TEST_PROVIDER_ORIGIN  both language-model providers (a loopback mock)
// and reporting the version written in the file "test-copy-version" beside
// the program when there is one, so an update installed over this copy (an
// archive carrying a newer file) shows as the newer version after the
// restart. Never built into anything a user runs.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/app.h"
#include "shell/program_config.h"

namespace {

void take_from_environment(const char* name, std::string& value) {
  if (const char* text = std::getenv(name); text != nullptr && *text != '\0') value = text;
}

std::string version_beside_program(std::string fallback) {
  char exe[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return fallback;
  const std::filesystem::path program(std::string(exe, static_cast<std::size_t>(length)));
  std::ifstream file(program.parent_path() / "test-copy-version");
  std::string version;
  if (file && std::getline(file, version) && !version.empty()) return version;
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  auto config = tindlewick::shell::builtin_program_config();
  take_from_environment("TW_TEST_UPDATE_ORIGIN", config.update_feed_origin);
  take_from_environment("TW_TEST_UPDATE_PUBKEY", config.update_public_key);
  take_from_environment("TW_TEST_PROVIDER_ORIGIN", config.provider_origins.openai);
  take_from_environment("TW_TEST_PROVIDER_ORIGIN", config.provider_origins.anthropic);
  config.version = version_beside_program(config.version);
  return tindlewick::shell::run(argc, argv, config);
}
