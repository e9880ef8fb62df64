#pragma once
// The options of the `tindlewick-backend` program.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "backend/server.h"

namespace tindlewick::backend_server {

// The environment variable that holds the provider's API key.
inline constexpr const char* kProviderKeyVariable = "TINDLEWICK_BACKEND_PROVIDER_KEY";

inline constexpr const char* kUsage =
    "usage: tindlewick-backend [options]\n"
    "A development and test server that speaks the Tindlewick backend contract.\n"
    "It is not a hosted service: it listens on loopback only and signs anyone in\n"
    "as a test user.\n"
    "\n"
    "  --host HOST             loopback address to listen on (default 127.0.0.1)\n"
    "  --port N                port (default 8787; 0 picks a free one)\n"
    "  --db PATH               SQLite database (default tindlewick-backend.sqlite3;\n"
    "                          :memory: keeps nothing)\n"
    "  --files DIR             folder of the update feed and the changelog\n"
    "  --provider-url URL      OpenAI-compatible chat-completions endpoint for\n"
    "                          /api/process (default: the built-in echo rewriter);\n"
    "                          its key comes from TINDLEWICK_BACKEND_PROVIDER_KEY\n"
    "  --provider-model NAME   model to ask the provider for (default gpt-4o-mini)\n"
    "  --max-body-bytes N      largest request body accepted (default 1048576)\n"
    "  --test-user-email TEXT  the user the sign-in page offers\n"
    "  --test-user-name TEXT   that user's display name\n"
    "  --help                  this text\n";

struct CommandLine {
  ServerOptions options;
  bool help = false;
};

// Reads the arguments after the program name. `provider_key` is the value of
// kProviderKeyVariable (null when unset). Fails with a one-line message.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args,
                                                           const char* provider_key);

}  // namespace tindlewick::backend_server
