// Claim links as the shell hands them over: each token handled once, the
// question asked when this installation did not start a sign-in, and the
// outcome reported by events.

#include "claim/link_handler.h"

#include "claim_fixture.h"
#include "support/recording_event_sink.h"

namespace tindlewick::claim {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class LinkHandlerTest : public ClaimTest {
 protected:
  std::string link_for(const std::string& claim_token) { return "tindlewick://claim?token=" + claim_token; }

  test_support::RecordingEventSink events;
  int main_window_shown = 0;
  // Declared last because it is built from `events` and its callback counts in
  // `main_window_shown`: both exist before the handler and outlive it.
  ClaimLinkHandler handler{services, events, [this] { ++main_window_shown; }};
};

// `accept` hands out a token once and answers nothing for the same token afterwards, whichever
// source brings it. The repeat is refused both before the claim has run and after it has
// succeeded.
TEST_F(LinkHandlerTest, OneClickArrivingByTwoPathsIsClaimedOnce) {
  const std::string link = link_for(backend->create_claim().claim_token);
  auto cold = handler.accept(link, LinkSource::ColdStart);
  ASSERT_TRUE(cold);
  EXPECT_FALSE(handler.accept(link, LinkSource::SecondLaunch));
  // No sign-in was started here, so `claim` will ask. The answer has to be queued first, since
  // `claim` does not return until it has one.
  dialogs.answer_next(true);
  handler.claim(*cold, LinkSource::ColdStart);
  EXPECT_FALSE(handler.accept(link, LinkSource::WarmStart));

  EXPECT_THAT(sent("/api/claim"), SizeIs(1));
  EXPECT_THAT(events.payload_texts("deep-link-claim-success"),
              ElementsAre(R"({"display_name":"Test User","email":"tester@example.com"})"));
  EXPECT_THAT(events.names(), ElementsAre("deep-link-claim-success"));
  EXPECT_EQ(main_window_shown, 1);
  EXPECT_THAT(dialogs.asked(), SizeIs(1));
  // The new token must reach both the running state and the keychain, or the link would differ
  // after a restart.
  EXPECT_EQ(state.user_token.get(), stored_token());
  EXPECT_THAT(logs.lines(), Contains("info: tindlewick_lib: [DeepLink] Cold start — found claim token"));
  EXPECT_THAT(logs.lines(), Contains("info: tindlewick_lib: [DeepLink] Claim success"));
}

TEST_F(LinkHandlerTest, ASecondLaunchLooksOnlyAtArgumentsOfOurScheme) {
  const std::string token = backend->create_claim().claim_token;
  EXPECT_FALSE(handler.accept("TINDLEWICK://claim?token=" + token, LinkSource::SecondLaunch));
  EXPECT_FALSE(handler.accept("other://claim?token=" + token, LinkSource::SecondLaunch));
  EXPECT_FALSE(handler.accept("--silent", LinkSource::SecondLaunch));
  EXPECT_EQ(handler.accept("tindlewick://claim?token=" + token, LinkSource::SecondLaunch), token);
  EXPECT_THAT(logs.lines(), Contains("info: tindlewick_lib: [SingleInstance] Found claim token in args"));
}

TEST_F(LinkHandlerTest, ADeclinedLinkSendsNothingAndMayComeAgain) {
  // An earlier token is set so the test can show that declining leaves the existing link
  // untouched.
  state.user_token.set("twu_before");
  const std::string link = link_for(backend->create_claim().claim_token);
  auto token = handler.accept(link, LinkSource::WarmStart);
  ASSERT_TRUE(token);
  handler.claim(*token, LinkSource::WarmStart);  // the dialog answers Cancel
  EXPECT_THAT(sent("/api/claim"), IsEmpty());
  EXPECT_THAT(events.names(), IsEmpty());
  EXPECT_EQ(state.user_token.get(), "twu_before");
  EXPECT_EQ(main_window_shown, 0);
  EXPECT_THAT(logs.lines(),
              Contains("info: tindlewick_lib: [DeepLink] Warm start — unsolicited claim declined"));
  // Declining releases the token, so the same link is accepted again instead of being taken for a
  // repeat.
  EXPECT_EQ(handler.accept(link, LinkSource::WarmStart), token);
}

TEST_F(LinkHandlerTest, AFailedClaimIsReportedAndLeavesTheWindowAlone) {
  dialogs.set_default_answer(true);
  auto token = handler.accept(link_for("twc_never_issued"), LinkSource::SecondLaunch);
  ASSERT_TRUE(token);
  handler.claim(*token, LinkSource::SecondLaunch);
  // The payload is a JSON string, so the quotation marks inside the raw literal belong to the
  // expected text.
  EXPECT_THAT(events.payload_texts("deep-link-claim-error"),
              ElementsAre(R"("Cloud error: Unknown claim token or setup code")"));
  EXPECT_EQ(main_window_shown, 0);
  EXPECT_THAT(logs.lines(), Contains("error: tindlewick_lib: [SingleInstance] Claim failed: Cloud error: "
                                     "Unknown claim token or setup code"));
  // It may be tried again (the backend may have been unreachable).
  EXPECT_TRUE(handler.accept(link_for("twc_never_issued"), LinkSource::WarmStart));
}

// Launch arguments are bytes, not text: a token that is not UTF-8 cannot be
// sent, so the link is refused as it would be by the backend, and the page
// learns of it.
TEST_F(LinkHandlerTest, ALinkWhoseTokenIsNotUtf8IsRefusedWithTheClaimErrorEvent) {
  // With yes as the default answer, a missing request cannot be put down to a declined question.
  dialogs.set_default_answer(true);
  const std::vector<std::pair<std::string, LinkSource>> cases{
      {"twc_\xff", LinkSource::ColdStart},         // a byte that never occurs in UTF-8
      {"twc_\xc0\xaf", LinkSource::SecondLaunch},  // an overlong "/"
      {"twc_\xe2\x82", LinkSource::WarmStart},     // a character cut short
  };
  for (const auto& [bad, source] : cases) {
    // `accept` still returns the malformed token. The refusal comes from `claim`, before the
    // dialog and before any request, so that it can be reported as an event.
    auto token = handler.accept(link_for(bad), source);
    ASSERT_TRUE(token);
    handler.claim(*token, source);
  }
  const std::string refusal = "Auth error: Invalid claim link: the token is not valid UTF-8";
  EXPECT_THAT(events.payload_texts("deep-link-claim-error"),
              ElementsAre("\"" + refusal + "\"", "\"" + refusal + "\"", "\"" + refusal + "\""));
  EXPECT_THAT(events.names(), SizeIs(3));
  EXPECT_THAT(sent("/api/claim"), IsEmpty());
  EXPECT_THAT(dialogs.asked(), IsEmpty());
  EXPECT_EQ(main_window_shown, 0);
  // Cold and warm starts log under `[DeepLink]`, a second launch under `[SingleInstance]`, so both
  // prefixes are looked for.
  EXPECT_THAT(logs.lines(), Contains("error: tindlewick_lib: [DeepLink] Claim failed: " + refusal));
  EXPECT_THAT(logs.lines(), Contains("error: tindlewick_lib: [SingleInstance] Claim failed: " + refusal));
}

TEST_F(LinkHandlerTest, ALinkAfterOurOwnSignInIsClaimedWithoutAsking) {
  urls.on_open([](const std::string&) {});
  // Opening the sign-in browser through the same `services` is what makes the following claim
  // count as expected, so no question is asked.
  ASSERT_TRUE(open_signin_browser(services, std::nullopt));
  const std::string link = link_for(backend->create_claim().claim_token);
  auto token = handler.accept(link, LinkSource::WarmStart);
  ASSERT_TRUE(token);
  handler.claim(*token, LinkSource::WarmStart);
  EXPECT_THAT(dialogs.asked(), IsEmpty());
  EXPECT_THAT(events.names(), ElementsAre("deep-link-claim-success"));
}

TEST_F(LinkHandlerTest, TheClaimWaitsWhileTheQuestionIsOpen) {
  dialogs.hold_answers();
  auto token = handler.accept(link_for(backend->create_claim().claim_token), LinkSource::ColdStart);
  ASSERT_TRUE(token);
  // `claim` blocks its caller while the dialog is open, so it runs on another thread. Up to the
  // answer below, only non-fatal expectations are used: the destructor of a future from
  // `std::async` waits for its task, and an early return would leave that task waiting for an
  // answer.
  auto task = std::async(std::launch::async, [&] { handler.claim(*token, LinkSource::ColdStart); });
  // A timeout here means `claim` has not returned after 50 ms; the next check shows that it has
  // not sent anything either.
  EXPECT_EQ(task.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_THAT(sent("/api/claim"), IsEmpty());
  dialogs.answer_waiting(true);
  // Joins the task before the events are read, and rethrows anything `claim` threw.
  task.get();
  EXPECT_THAT(events.names(), ElementsAre("deep-link-claim-success"));
}

}  // namespace
}  // namespace tindlewick::claim
