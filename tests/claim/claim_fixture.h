#pragma once
// The account link on a real state against the reference backend (with a
// clock of its own, for claim expiry), with a fake browser, dialog, keychain
// and clock (for the sign-in window), and the real HTTP client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "claim/account_link.h"
#include "claim/claim_services.h"
#include "claim/commands.h"
#include "http/client_curl.h"
#include "support/fake_clock.h"
#include "support/fake_message_dialogs.h"
#include "support/fake_secret_store.h"
#include "support/fake_url_opener.h"
#include "support/page_answer.h"
#include "support/process_log_capture.h"
#include "support/reference_backend.h"

namespace tindlewick::claim {

class ClaimTest : public ::testing::Test {
 protected:
  ClaimTest() { state.machine_id.set("machine-1"); }

  // The requests the backend received for `path`.
  std::vector<backend_server::RecordedRequest> sent(const std::string& path) {
    std::vector<backend_server::RecordedRequest> out;
    for (auto& r : backend->requests())
      if (r.path == path) out.push_back(std::move(r));
    return out;
  }

  test_support::PageAnswer call(const std::string& name,
                                const nlohmann::json& args = nlohmann::json::object()) {
    const auto* command = ipc::find_command(commands_, name);
    EXPECT_NE(command, nullptr) << name;
    return test_support::page_answer(command->invoke(args));
  }
  static std::string error_text(const test_support::PageAnswer& reply) {
    return reply ? "<resolved>" : reply.error();
  }

  // The user token the keychain holds.
  std::optional<std::string> stored_token() { return secrets.get(secret_store::kUserTokenAccount); }

  test_support::FakeClock backend_clock;
  test_support::ReferenceBackend backend{[this](auto& options) { options.clock = &backend_clock; }};
  test_support::ProcessLogCapture logs;
  state::AppState state;
  http::CurlClient http{system_clock()};
  std::shared_ptr<test_support::FakeKeyring> keyring = std::make_shared<test_support::FakeKeyring>();
  test_support::FakeSecretBackend secrets{keyring};
  test_support::FakeUrlOpener urls;
  test_support::FakeMessageDialogs dialogs;
  test_support::FakeClock clock;
  ClaimServices services{state, http, secrets, urls, dialogs, clock, backend.origin()};
  std::vector<ipc::Command> commands_ = claim_commands(services);
};

}  // namespace tindlewick::claim
