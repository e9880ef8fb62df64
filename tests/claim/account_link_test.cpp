// The account link's calls and commands against the reference backend.

#include <future>

#include "claim/claim_link.h"
#include "claim_fixture.h"
#include "support/fake_http_client.h"

namespace tindlewick::claim {
namespace {

using backend_server::CannedResponse;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;

// Runs the claim commands against the reference backend, with fakes for the browser, dialogs,
// clock and keychain. A device is linked either by opening the sign-in page and polling with the
// same nonce, or by claiming directly with a setup code or a link's token. A successful claim puts
// the user token into the shared state and tries to store it in the keychain, while the command's
// reply says just "linked". Opening the browser also starts a window in which one incoming claim
// link is taken without asking. Tests compare replies, stored tokens, requests sent and log lines.
const std::string kNonce = "sign in 0123456789abcdef";

TEST_F(ClaimTest, ABrowserSignInLinksTheDeviceThroughThePoll) {
  // The test's "browser" follows the sign-in page the application opens.
  std::optional<test_support::SignedInPage> page;
  // A failed assertion in this callback ends the callback and not the test, which is why the test
  // checks below that page was filled in.
  urls.on_open([&](const std::string& url) {
    auto followed = test_support::follow_signin_page(url);
    ASSERT_TRUE(followed) << followed.error();
    page = *followed;
  });

  // Nobody has followed the sign-in page yet, so the poll succeeds with null, meaning "not yet"
  // and not an error.
  auto pending = call("poll_claim_by_nonce", {{"nonce", kNonce}});
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_TRUE(pending->is_null());

  auto opened = call("open_signin_browser", {{"nonce", kNonce}});
  ASSERT_TRUE(opened) << opened.error();
  // The page address writes the nonce's spaces as %20, while the poll further down sends them as a
  // plus sign. Both must decode to the same nonce or the poll would find no sign-in.
  EXPECT_EQ(*opened, backend.origin() + "/auth/desktop?nonce=sign%20in%200123456789abcdef");
  ASSERT_TRUE(page);
  EXPECT_TRUE(state.signin_requested.load());

  auto linked = call("poll_claim_by_nonce", {{"nonce", kNonce}});
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->dump(),
            R"({"user_token":"linked","email":"tester@example.com","display_name":"Test User"})");
  // The poll's query is form-encoded; the backend found the same nonce.
  EXPECT_EQ(sent("/api/claim/poll").back().target, "/api/claim/poll?nonce=sign+in+0123456789abcdef");
  // The reply names no token, so the real one is checked where it is kept: the keychain and the
  // state must hold the same value, and the backend must know it as the test user's.
  ASSERT_TRUE(stored_token());
  EXPECT_EQ(state.user_token.get(), stored_token());
  EXPECT_EQ(backend->store().user_for_token(*stored_token())->email, "tester@example.com");
  // Opening the browser set this flag and the finished claim clears it, so a later link has to ask
  // again.
  EXPECT_FALSE(state.signin_requested.load());
  auto status = call("get_user_token_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, "linked");
  // The first 25 characters of the claim link come before the token. If that leading part changes
  // its length, this number must change with it.
  EXPECT_EQ(sent("/api/claim").at(0).body,
            R"({"machine_id":"machine-1","token":")" + page->claim_link.substr(25) + R"("})");
}

TEST_F(ClaimTest, NoSecretReachesTheLogs) {
  urls.on_open([&](const std::string& url) { ASSERT_TRUE(test_support::follow_signin_page(url)); });
  ASSERT_TRUE(call("open_signin_browser", {{"nonce", kNonce}}));
  ASSERT_TRUE(call("poll_claim_by_nonce", {{"nonce", kNonce}}));
  const auto claim = backend->create_claim();
  ASSERT_TRUE(call("claim_user_token", {{"token", nullptr}, {"setupCode", claim.setup_code}}));
  // The failing open is part of the test because error paths write log lines too, and the address
  // they deal with contains the nonce.
  urls.fail_with("no browser");
  EXPECT_FALSE(call("open_signin_browser", {{"nonce", kNonce}}));
  const auto lines = logs.lines();
  EXPECT_THAT(lines,
              Contains("info: tindlewick_lib::claim: [Claim] Deep link claim success (email_present=true)"));
  EXPECT_THAT(
      lines,
      Contains("info: tindlewick_lib::claim: [Claim] User token claimed and stored (email_present=true)"));
  for (const auto& line : lines) {
    // The nonce is searched for by its last part, which looks the same however its spaces were
    // encoded. The two prefixes also catch tokens whose full value is no longer at hand, such as
    // the first sign-in's, which the second claim has replaced in the state.
    for (const std::string& secret : {std::string("0123456789abcdef"), claim.setup_code, claim.claim_token,
                                      *state.user_token.get(), std::string("twu_"), std::string("twc_")})
      EXPECT_THAT(line, Not(HasSubstr(secret)));
  }
}

TEST_F(ClaimTest, AFailedBrowserOpenOffersTheBarePageAndRequestsNothing) {
  urls.fail_with("no default browser");
  auto opened = call("open_signin_browser", {{"nonce", kNonce}});
  // The address offered for opening by hand leaves out the nonce, so the error text does not
  // reveal it.
  EXPECT_EQ(error_text(opened), "Cloud error: Failed to open browser: no default browser. Open manually: " +
                                    backend.origin() + "/auth/desktop");
  EXPECT_FALSE(state.signin_requested.load());
  // No window was started, so the link has to ask. With no answer prepared the fake dialog
  // declines, which is why false comes back together with one question.
  EXPECT_FALSE(confirm_deep_link_consume(services));
  EXPECT_THAT(dialogs.asked(), SizeIs(1));
}

TEST_F(ClaimTest, TheSignInUrlIsBuiltWithoutOpeningAnything) {
  // A null nonce and an empty one give the same bare address, without a dangling query.
  auto bare = call("get_signin_url", {{"nonce", nullptr}});
  auto empty = call("get_signin_url", {{"nonce", ""}});
  auto with_nonce = call("get_signin_url", {{"nonce", "a b"}});
  ASSERT_TRUE(bare && empty && with_nonce);
  EXPECT_EQ(*bare, backend.origin() + "/auth/desktop");
  EXPECT_EQ(*empty, backend.origin() + "/auth/desktop");
  EXPECT_EQ(*with_nonce, backend.origin() + "/auth/desktop?nonce=a%20b");
  EXPECT_TRUE(urls.opened().empty());
  EXPECT_FALSE(state.signin_requested.load());
}

TEST_F(ClaimTest, AClaimLinkIsTakenWithoutAskingOnlyWithinTenMinutesOfOurSignIn) {
  ASSERT_TRUE(open_signin_browser(services, std::nullopt));
  // At 599 seconds the window of 600 is still open, and the link is accepted with no dialog.
  clock.advance(std::chrono::seconds(599));
  EXPECT_TRUE(confirm_deep_link_consume(services));
  EXPECT_TRUE(dialogs.asked().empty());

  // A second sign-in is needed because the first window was used up by the link it let through. At
  // exactly ten minutes the window is already closed, so the limit itself does not count as
  // inside.
  ASSERT_TRUE(open_signin_browser(services, std::nullopt));
  clock.advance(std::chrono::minutes(10));
  // The prepared answer is the reason for the true result this time; the count of questions tells
  // the two halves of the test apart.
  dialogs.answer_next(true);
  EXPECT_TRUE(confirm_deep_link_consume(services));
  ASSERT_THAT(dialogs.asked(), SizeIs(1));
  const auto asked = dialogs.asked()[0];
  EXPECT_EQ(asked.kind, dialogs::DialogKind::Warning);
  EXPECT_EQ(asked.title, "Link this device?");
  EXPECT_EQ(
      asked.message,
      "A website is trying to link this device to a Tindlewick account.\n\nOnly continue if you just signed "
      "in to Tindlewick in your browser. If you didn't start this, click Cancel.");
}

TEST_F(ClaimTest, OfTwoLinksAfterOneSignInOnlyOneSkipsTheQuestion) {
  ASSERT_TRUE(open_signin_browser(services, std::nullopt));
  // Both threads may see the same open window, so checking and clearing it must be one step. The
  // winner returns true without a dialog, and the other asks and is declined, which gives a sum of
  // 1 and one question. With separate steps both could pass and the sum would be 2.
  auto first = std::async(std::launch::async, [&] { return confirm_deep_link_consume(services); });
  auto second = std::async(std::launch::async, [&] { return confirm_deep_link_consume(services); });
  const int skipped = int(first.get()) + int(second.get());
  EXPECT_EQ(skipped, 1);
  EXPECT_THAT(dialogs.asked(), SizeIs(1));
}

TEST_F(ClaimTest, ACompletedClaimEndsTheSignInWindow) {
  ASSERT_TRUE(open_signin_browser(services, std::nullopt));
  // The claim is made with a setup code and not through the browser, and it still closes the
  // window that the sign-in opened.
  ASSERT_TRUE(claim_user_token(services, std::nullopt, backend->create_claim().setup_code));
  EXPECT_FALSE(confirm_deep_link_consume(services));
  EXPECT_THAT(dialogs.asked(), SizeIs(1));
}

TEST_F(ClaimTest, ASetupCodeClaimSendsOnlyWhatWasTyped) {
  const auto claim = backend->create_claim();
  auto reply = call("claim_user_token", {{"token", nullptr}, {"setupCode", claim.setup_code}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            R"({"user_token":"linked","email":"tester@example.com","display_name":"Test User"})");
  // A token that was not given is left out of the body altogether and is not sent as null.
  EXPECT_EQ(sent("/api/claim").at(0).body,
            R"({"machine_id":"machine-1","setup_code":")" + claim.setup_code + R"("})");
  EXPECT_EQ(state.user_token.get(), stored_token());

  // The claim's token and its setup code stand for one and the same claim, so using the code has
  // used up the token as well.
  auto reused = call("claim_user_token", {{"token", claim.claim_token}, {"setupCode", nullptr}});
  EXPECT_EQ(error_text(reused), "Cloud error: This claim has already been used");
}

TEST_F(ClaimTest, ClaimsNeedACodeOrTokenAndAMachineId) {
  EXPECT_EQ(error_text(call("claim_user_token", {{"token", nullptr}, {"setupCode", nullptr}})),
            "Auth error: Token or setup code is required");
  // Arguments that are missing altogether are treated like null ones, and neither case reaches the
  // backend.
  EXPECT_EQ(error_text(call("claim_user_token", nlohmann::json::object())),
            "Auth error: Token or setup code is required");
  EXPECT_TRUE(sent("/api/claim").empty());

  // An empty token counts as given and is sent; the backend refuses it.
  EXPECT_EQ(error_text(call("claim_user_token", {{"token", ""}, {"setupCode", nullptr}})),
            "Cloud error: Token or setup code is required");
  EXPECT_EQ(sent("/api/claim").at(0).body, R"({"machine_id":"machine-1","token":""})");

  state.machine_id.set(std::nullopt);
  EXPECT_EQ(error_text(call("claim_user_token", {{"token", "t"}, {"setupCode", nullptr}})),
            "Auth error: Machine ID not available");
  // Still the one request from the empty token: without a machine id the claim is refused before
  // anything is sent.
  EXPECT_THAT(sent("/api/claim"), SizeIs(1));
}

TEST_F(ClaimTest, AClaimReplyIsReadBeforeItsStatus) {
  // A token held beforehand shows that a failed claim leaves the current sign-in alone.
  state.user_token.set("held");
  // An error text in the reply wins over the status, and JSON without one falls back to the status
  // line. A body that is not JSON is reported as invalid even under 502, and a success status does
  // not help a reply whose user_token is missing or a number. A message ending in * gives just the
  // start of the expected text.
  const std::vector<std::pair<CannedResponse, std::string>> cases{
      {{403, R"({"error":"This device is not yours"})"}, "Cloud error: This device is not yours"},
      {{500, R"({"detail":"x"})"}, "Cloud error: HTTP 500 Internal Server Error"},
      {{200, R"({"email":"a@b.c"})"}, "Cloud error: No user_token in response"},
      {{502, "<html>Bad gateway</html>", "text/html"}, "Cloud error: Invalid claim response: *"},
      {{200, R"({"user_token":5})"}, "Cloud error: Invalid claim response: *"},
  };
  for (const auto& [canned, message] : cases) {
    backend->answer_next("/api/claim", canned);
    auto reply = claim_from_deep_link(services, "twc_x");
    ASSERT_FALSE(reply) << canned.body;
    if (message.ends_with("*"))
      EXPECT_THAT(reply.error().to_string(), MatchesRegex(message.substr(0, message.size() - 1) + ".+"));
    else
      EXPECT_EQ(reply.error().to_string(), message);
  }
  EXPECT_EQ(state.user_token.get(), "held");
  // The keychain is still empty because "held" was set in the state alone, so a token here could
  // have come from a failed claim.
  EXPECT_FALSE(stored_token());
}

TEST_F(ClaimTest, AClaimWithoutAnEmailAnswersNull) {
  backend->answer_next("/api/claim", CannedResponse{200, R"({"user_token":"twu_given","extra":true})"});
  auto reply = claim_from_deep_link(services, "twc_x");
  ASSERT_TRUE(reply) << reply.error().to_string();
  // Absent members become empty optionals, and the unknown member "extra" does no harm. The JSON
  // then spells the absences out as null, so the page finds the same members in every result.
  EXPECT_EQ(*reply, (ClaimResult{std::nullopt, std::nullopt}));
  EXPECT_EQ(nlohmann::ordered_json(*reply).dump(),
            R"({"user_token":"linked","email":null,"display_name":null})");
  EXPECT_EQ(state.user_token.get(), "twu_given");
  EXPECT_THAT(logs.lines(),
              Contains("info: tindlewick_lib::claim: [Claim] Deep link claim success (email_present=false)"));
}

TEST_F(ClaimTest, APollAnswersBySignInState) {
  // Fifteen characters are refused without a request and sixteen are accepted, so the shortest
  // nonce allowed is sixteen.
  EXPECT_EQ(error_text(call("poll_claim_by_nonce", {{"nonce", std::string(15, 'n')}})),
            "Auth error: nonce is too short");
  EXPECT_TRUE(sent("/api/claim/poll").empty());
  auto sixteen = call("poll_claim_by_nonce", {{"nonce", std::string(16, 'n')}});
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_TRUE(sixteen->is_null());

  ASSERT_TRUE(test_support::follow_signin_page(signin_url(services, kNonce)));
  // Expiry is decided by the backend, so its clock is moved and not the application's.
  backend_clock.advance(std::chrono::minutes(10));
  EXPECT_EQ(error_text(call("poll_claim_by_nonce", {{"nonce", kNonce}})),
            "Cloud error: Claim no longer available: This sign-in has expired");

  // An answer that is neither success nor one of the known sign-in states is reported with its
  // status and its text, even when it is not JSON.
  backend->answer_next("/api/claim/poll", CannedResponse{503, "maintenance", "text/plain"});
  EXPECT_EQ(error_text(call("poll_claim_by_nonce", {{"nonce", kNonce}})),
            "Cloud error: HTTP 503 Service Unavailable: maintenance");
  backend->answer_next("/api/claim/poll", CannedResponse{200, R"({"claim":"x"})"});
  EXPECT_EQ(error_text(call("poll_claim_by_nonce", {{"nonce", kNonce}})),
            "Cloud error: Invalid poll response: missing field `token`");
  EXPECT_FALSE(state.user_token.get());
}

// An answer whose head arrived is judged by its status even when its body
// could not be read whole; only a request without any answer failed as a
// request.
TEST_F(ClaimTest, APollWhoseBodyCannotBeReadIsJudgedByItsStatus) {
  test_support::FakeHttpClient cut_http;
  // Just the HTTP client differs from the fixture's services. State and keychain are shared, so
  // the checks at the end would notice a token taken from a reply that was cut off.
  ClaimServices cut_services{state, cut_http, secrets, urls, dialogs, clock, backend.origin()};
  // The fake answers by full address, so this must match what the poll builds, including the form
  // encoding of the nonce.
  const std::string poll_url = backend.origin() + "/api/claim/poll?nonce=" + form_encode(kNonce);
  const struct {
    long status;
    std::string body;
    std::string outcome;  // "null", an error text, or an error text's start followed by "*"
  } cases[] = {
      {404, "pending", "null"},
      {410, "This sign-in has expired", "Cloud error: Claim no longer available: "},
      {200, R"({"token":"twc_x"})", "Cloud error: Invalid poll response: *"},
      {503, "maintenance", "Cloud error: HTTP 503 Service Unavailable: "},
  };
  for (const auto& c : cases) {
    auto reply = test_support::FakeHttpClient::Reply::text(c.status, c.body);
    reply.announced_length = c.body.size() + 100;  // the connection ends before the body does
    cut_http.serve(poll_url, reply);
    const auto polled = poll_claim_by_nonce(cut_services, kNonce);
    if (c.outcome == "null") {
      ASSERT_TRUE(polled) << c.status << ": " << polled.error().to_string();
      EXPECT_FALSE(*polled) << c.status;
    } else if (c.outcome.ends_with("*")) {
      ASSERT_FALSE(polled) << c.status;
      EXPECT_THAT(polled.error().to_string(), MatchesRegex(c.outcome.substr(0, c.outcome.size() - 1) + ".+"));
    } else {
      ASSERT_FALSE(polled) << c.status;
      // The texts for 410 and 503 stop after the colon: the part of the body that did arrive is
      // not shown as if it were the whole message. For 200 the body is needed, so there the failed
      // read is an error in itself.
      EXPECT_EQ(polled.error().to_string(), c.outcome);
    }
  }
  EXPECT_FALSE(state.user_token.get());
  EXPECT_TRUE(sent("/api/claim").empty());
}

// A token that is not UTF-8 cannot travel in the claim's JSON body: it is
// refused, and nothing is sent.
TEST_F(ClaimTest, ATokenThatIsNotUtf8IsRefusedBeforeSending) {
  // The byte ff does not occur in UTF-8 at all, while c3 below begins a two-byte character that is
  // never completed. The two ways in report it with different words.
  const auto link = claim_from_deep_link(services, "twc_\xff");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().to_string(), "Auth error: Invalid claim link: the token is not valid UTF-8");
  const auto typed = claim_user_token(services, std::nullopt, std::string("code\xc3"));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().to_string(), "Auth error: Token or setup code is not valid UTF-8");
  EXPECT_TRUE(sent("/api/claim").empty());
}

TEST_F(ClaimTest, AKeychainThatCannotStoreTheTokenLeavesNoOlderAccountBehind) {
  // Stands for an account linked earlier. If it stayed in the keychain after the failed write, the
  // next restore would quietly bring back that account instead of the new one.
  ASSERT_TRUE(secrets.set(secret_store::kUserTokenAccount, "twu_earlier_account"));
  keyring->fail_sets_with("the keyring is locked");
  auto reply = claim_user_token(services, std::nullopt, backend->create_claim().setup_code);
  // A keychain failure does not fail the claim: the new token works from memory, and the warning
  // in the log is what tells of the problem.
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_TRUE(state.user_token.get());
  EXPECT_FALSE(stored_token());
  EXPECT_THAT(
      logs.lines(),
      Contains("warning: tindlewick_lib::claim: [Claim] Failed to save user_token: the keyring is locked"));
}

TEST_F(ClaimTest, SignOutKeepsTheKeychainItemAndSwitchRemovesIt) {
  auto restored = call("restore_user_token_from_keyring");
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->is_null());

  // With nothing in the keychain, a restore must leave a token in memory as it is.
  state.user_token.set("twu_memory");
  ASSERT_TRUE(call("restore_user_token_from_keyring"));
  EXPECT_EQ(state.user_token.get(), "twu_memory");

  ASSERT_TRUE(secrets.set(secret_store::kUserTokenAccount, "twu_stored"));
  // When the keychain does hold a token it replaces the one in memory, here twu_memory.
  EXPECT_EQ(*call("restore_user_token_from_keyring"), "linked");
  EXPECT_EQ(state.user_token.get(), "twu_stored");

  // Signing out clears memory alone, so the restore that follows links the device again with the
  // stored token.
  ASSERT_TRUE(call("sign_out"));
  EXPECT_TRUE(call("get_user_token_status")->is_null());
  EXPECT_EQ(stored_token(), "twu_stored");
  EXPECT_EQ(*call("restore_user_token_from_keyring"), "linked");
  EXPECT_EQ(state.user_token.get(), "twu_stored");

  for (const char* name : {"switch_account", "disconnect_account"}) {
    // Stored afresh for each command, since the one before has just removed it. The restore at the
    // end of the loop proves that nothing is left to come back.
    ASSERT_TRUE(secrets.set(secret_store::kUserTokenAccount, "twu_stored"));
    ASSERT_TRUE(call(name));
    EXPECT_FALSE(stored_token()) << name;
    EXPECT_FALSE(state.user_token.get()) << name;
    EXPECT_TRUE(call("restore_user_token_from_keyring")->is_null()) << name;
  }
  EXPECT_THAT(logs.lines(), Contains("info: tindlewick_lib::claim: [Auth] User-initiated sign-out: in-memory "
                                     "user_token cleared (keyring intact)"));
  EXPECT_THAT(logs.lines(), Contains("info: tindlewick_lib::claim: [Auth] User-initiated account switch: "
                                     "user_token cleared from keyring + memory"));
}

TEST_F(ClaimTest, AnAddressThatCannotCarryCredentialsIsRefused) {
  // Plain http is accepted for a loopback host alone, so with this address the claim, the poll and
  // the browser opening must each fail. The browser error still names the page so that the user
  // can open it by hand.
  services.base_url = "http://b.example";
  EXPECT_THAT(error_text(call("claim_user_token", {{"token", "t"}, {"setupCode", nullptr}})),
              MatchesRegex("Cloud error: Claim request failed: .+"));
  EXPECT_THAT(error_text(call("poll_claim_by_nonce", {{"nonce", kNonce}})),
              MatchesRegex("Cloud error: Poll request failed: .+"));
  EXPECT_EQ(error_text(call("open_signin_browser", {{"nonce", kNonce}})),
            "Cloud error: Failed to open browser: the backend address must use https (plain http only to a "
            "loopback host). Open manually: http://b.example/auth/desktop");
  EXPECT_TRUE(urls.opened().empty());
  EXPECT_TRUE(backend->requests().empty());
}

TEST_F(ClaimTest, CommandsRunWhereTheirWorkBelongs) {
  // The commands listed for Main work on memory or build an address. Those that touch the
  // keychain, the browser or the network belong on Runtime, where waiting does not hold up the
  // main thread.
  const std::map<std::string, ipc::RunsOn> expected{
      {"get_user_token_status", ipc::RunsOn::Main},
      {"get_signin_url", ipc::RunsOn::Main},
      {"sign_out", ipc::RunsOn::Main},
      {"restore_user_token_from_keyring", ipc::RunsOn::Runtime},
      {"switch_account", ipc::RunsOn::Runtime},
      {"disconnect_account", ipc::RunsOn::Runtime},
      {"open_signin_browser", ipc::RunsOn::Runtime},
      {"poll_claim_by_nonce", ipc::RunsOn::Runtime},
      {"claim_user_token", ipc::RunsOn::Runtime},
  };
  // The count catches a command that was added without an entry here, and at() throws for a name
  // the map does not know.
  ASSERT_THAT(commands_, SizeIs(expected.size()));
  for (const auto& command : commands_) EXPECT_EQ(command.runs_on, expected.at(command.name)) << command.name;
}

}  // namespace
}  // namespace tindlewick::claim
