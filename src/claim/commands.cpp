/*
 * Builds the table that binds command names to the account link's functions, with each closure
 * holding a reference to the same services. Booleans are turned into the linked marker or null
 * before they go back. The entries wrapped in on_runtime can wait on the keychain, the browser or
 * the network; the unwrapped ones work on values in memory.
 */
#include "claim/commands.h"

#include "claim/account_link.h"
#include "core/json_read.h"

namespace tindlewick::claim {
namespace {

std::optional<std::string> linked_or_null(bool linked) {
  if (!linked) return std::nullopt;
  return std::string(kLinkedMarker);
}

}  // namespace

std::vector<ipc::Command> claim_commands(ClaimServices& s) {
  using ipc::make_command;
  using ipc::on_runtime;
  using ipc::optional;
  using ipc::required;
  // Captures nothing, so the copies kept in the commands stay valid after this function returns.
  auto text = [](const nlohmann::json& v) { return json_read::read_string(v); };
  std::vector<ipc::Command> c;
  c.push_back(
      make_command("get_user_token_status", [&s] { return linked_or_null(has_user_token(s.state)); }));
  c.push_back(make_command(
      "get_signin_url", [&s](std::optional<std::string> nonce) { return signin_url(s, nonce); },
      optional("nonce", text)));
  c.push_back(make_command("sign_out", [&s] { sign_out(s); }));
  // Null here means that no keychain item was read. A token held before the call stays in place,
  // so get_user_token_status can still answer "linked".
  c.push_back(on_runtime(make_command("restore_user_token_from_keyring",
                                      [&s] { return linked_or_null(restore_user_token_from_keyring(s)); })));
  // Both names run the same function. The closure does not capture `name`, which changes with each
  // pass.
  for (const char* name : {"switch_account", "disconnect_account"})
    c.push_back(on_runtime(make_command(name, [&s] { switch_account(s); })));
  c.push_back(on_runtime(make_command(
      "open_signin_browser", [&s](std::optional<std::string> nonce) { return open_signin_browser(s, nonce); },
      optional("nonce", text))));
  c.push_back(on_runtime(make_command(
      "poll_claim_by_nonce", [&s](std::string nonce) { return poll_claim_by_nonce(s, nonce); },
      required("nonce", text))));
  c.push_back(on_runtime(make_command(
      "claim_user_token",
      [&s](std::optional<std::string> token, std::optional<std::string> setup_code) {
        // Absent and empty arguments are passed on as they came; claim_user_token judges whether
        // enough was given.
        return claim_user_token(s, token, setup_code);
      },
      optional("token", text), optional("setupCode", text))));
  return c;
}

}  // namespace tindlewick::claim
