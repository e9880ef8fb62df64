// The account link: the sign-in page, POST /api/claim and GET /api/claim/poll.

#include <regex>

#include "backend_fixture.h"

namespace tindlewick::backend_server::testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Twenty-two characters, so it is longer than the 15 that the bad-poll test below sees refused as
// too short. The tests append it to URLs as it stands, so it must hold only characters that need
// no percent-encoding in a query.
const std::string kNonce = "n0nce-0123456789abcdef";

class AccountRoutes : public BackendTest {
 protected:
  // A wrong prefix is recorded as a failure without stopping the test. The cut is made by length
  // alone: a link of exactly 25 characters gives an empty token, and a shorter one makes substr
  // throw, which fails the test.
  std::string token_of(const std::string& claim_link) {
    const std::string prefix = "tindlewick://claim?token=";
    EXPECT_THAT(claim_link, StartsWith(prefix));
    return claim_link.substr(prefix.size());
  }
  // Sends no user token, because a claim is how a machine gets one. The result is empty when no
  // HTTP answer came back, so callers assert on it before they read the status or body.
  httplib::Result claim(const json& body) { return post_json("/api/claim", body); }
  // The nonce goes through Params, which lets httplib build and encode the query; even an empty
  // nonce can be passed this way.
  httplib::Result poll(const std::string& nonce) {
    return client.Get("/api/claim/poll", httplib::Params{{"nonce", nonce}}, httplib::Headers{});
  }
};

TEST_F(AccountRoutes, TheSignInPageLinksTheTestUserThroughItsClaimLink) {
  auto page = test_support::follow_signin_page(backend.origin() + "/auth/desktop");
  ASSERT_TRUE(page) << page.error();
  auto reply = claim(json{{"machine_id", "m-1"}, {"token", token_of(page->claim_link)}});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  auto body = nlohmann::ordered_json::parse(reply->body);
  const std::string user_token = body["user_token"];
  // The token is new on each run, so it is read from the reply and put back into the expected
  // text. Comparing the whole text also fixes the order of the members and rules out extra ones.
  EXPECT_EQ(reply->body, R"({"user_token":")" + user_token +
                             R"(","email":"tester@example.com","display_name":"Test User"})");
  // The new token opens the account-only paths.
  auto modes = client.Get("/api/modes", with_token(user_token));
  ASSERT_TRUE(modes);
  EXPECT_EQ(modes->status, 200);
}

TEST_F(AccountRoutes, ASetupCodeRedeemsTheSameOneTimeClaimTypedLoosely) {
  // An address other than the default shows that the claim carries whoever signed in, not a fixed
  // user.
  auto page = test_support::follow_signin_page(backend.origin() + "/auth/desktop", "other@example.com");
  ASSERT_TRUE(page) << page.error();
  ASSERT_TRUE(page->setup_code) << page->page;
  std::string typed = *page->setup_code;
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
  // hence the step through unsigned char. A code such as AB12CD is sent below as ab12cd with a
  // space on either side.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto reply = claim(json{{"machine_id", "m-1"}, {"setup_code", " " + typed + " "}});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(json::parse(reply->body)["email"], "other@example.com");
  EXPECT_EQ(json::parse(reply->body)["display_name"], "Test User");

  // The link and the setup code on one page stand for the same claim, so redeeming the code has
  // also spent the token. A second machine asking with the other form gets 409, not a fresh token.
  auto again = claim(json{{"machine_id", "m-2"}, {"token", token_of(page->claim_link)}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(error_of(again), "This claim has already been used");
}

// The application's setup-code field keeps at most six of A-Z and 0-9, so
// every code issued is such a code.
TEST_F(AccountRoutes, SetupCodesAreSixCapitalLettersAndDigits) {
  // regex_match must cover the whole string, so a seventh character, a hyphen or a lower-case
  // letter fails just as a missing character does.
  const std::regex field_keeps("[A-Z0-9]{6}");
  // One code could fit by luck; many draws give a rare bad character or length a chance to show,
  // and the assertion prints the first offender.
  for (int i = 0; i < 200; ++i) {
    const auto code = backend->create_claim().setup_code;
    ASSERT_TRUE(std::regex_match(code, field_keeps)) << code;
  }
}

// A polling application shows its link screen, which has no setup-code
// field: that sign-in gets the link alone. One without a nonce (the settings'
// Link Web Account card) gets a code too, with the place where it is typed.
TEST_F(AccountRoutes, TheSignedInPageOffersASetupCodeOnlyWhereTheApplicationHasAFieldForIt) {
  // The nonce in the query is the only difference from the second sign-in below, so it alone
  // decides which page is shown.
  auto polled = test_support::follow_signin_page(backend.origin() + "/auth/desktop?nonce=" + kNonce);
  ASSERT_TRUE(polled) << polled.error();
  EXPECT_FALSE(polled->setup_code) << polled->page;
  // Searches the raw page, markup included, so a leftover element with the id setup-code would
  // fail this even if it held no text.
  EXPECT_THAT(polled->page, Not(HasSubstr("code"))) << polled->page;
  EXPECT_THAT(polled->page, HasSubstr("Tindlewick will finish linking by itself"));

  auto unpolled = test_support::follow_signin_page(backend.origin() + "/auth/desktop");
  ASSERT_TRUE(unpolled) << unpolled.error();
  ASSERT_TRUE(unpolled->setup_code) << unpolled->page;
  // The match is against HTML source, hence the &amp; in the expected words. The code is taken
  // from the page's own parsed value, which ties the instruction to the code that is redeemed
  // below.
  EXPECT_THAT(
      unpolled->page,
      HasSubstr("Or, in Tindlewick's Settings under Account &amp; About, choose \"Enter code manually\" on "
                "the Link Web Account card and type this setup code: <code id=\"setup-code\">" +
                *unpolled->setup_code + "</code>"));
  EXPECT_THAT(unpolled->page, Not(HasSubstr("finish linking by itself")));
  auto reply = claim(json{{"machine_id", "m-1"}, {"setup_code", *unpolled->setup_code}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
}

TEST_F(AccountRoutes, APollIsPendingUntilTheSignInThenHandsOverTheClaimUntilItIsUsed) {
  // Nobody has signed in under this nonce yet, so 404 here stands for a sign-in still awaited.
  auto pending = poll(kNonce);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->status, 404);

  auto page = test_support::follow_signin_page(backend.origin() + "/auth/desktop?nonce=" + kNonce);
  ASSERT_TRUE(page) << page.error();
  // Polling twice shows that reading the token does not use it up: both answers are 200 with the
  // same token, and only the claim that follows ends it.
  for (int i = 0; i < 2; ++i) {
    auto ready = poll(kNonce);
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->status, 200);
    EXPECT_EQ(ready->body, R"({"token":")" + token_of(page->claim_link) + R"("})");
  }
  auto redeemed = claim(json{{"machine_id", "m-1"}, {"token", token_of(page->claim_link)}});
  ASSERT_TRUE(redeemed);
  EXPECT_EQ(redeemed->status, 200);
  // The same nonce now answers 410 rather than 404, so a spent sign-in can be told from a pending
  // one. The reason is plain text, so the body is compared directly instead of through error_of.
  auto gone = poll(kNonce);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->body, "This sign-in has already been used");
  EXPECT_THAT(gone->get_header_value("Content-Type"), StartsWith("text/plain"));
}

TEST_F(AccountRoutes, ClaimsAndSignInsExpireAfterTenMinutes) {
  // Two claims start at the same fake time: this one is only ever polled and the other is only
  // ever redeemed. Neither is used up, so both refusals below must come from age.
  auto page = test_support::follow_signin_page(backend.origin() + "/auth/desktop?nonce=" + kNonce);
  ASSERT_TRUE(page) << page.error();
  auto other = backend->create_claim();
  // The limit itself counts as expired: at 599 seconds the poll still answers 200, and one second
  // later, at 600, both the claim and the poll answer 410.
  clock.advance(std::chrono::seconds(599));
  auto fresh = poll(kNonce);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200);
  clock.advance(std::chrono::seconds(1));
  auto expired = claim(json{{"machine_id", "m"}, {"setup_code", other.setup_code}});
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 410);
  EXPECT_EQ(error_of(expired), "This claim has expired");
  auto gone = poll(kNonce);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->body, "This sign-in has expired");
}

TEST_F(AccountRoutes, ASignInIsCompletedOncePerNonce) {
  const std::string url = backend.origin() + "/auth/desktop?nonce=" + kNonce;
  // The first sign-in has to succeed, or the refusal of the second would not show that the nonce
  // was already taken.
  ASSERT_TRUE(test_support::follow_signin_page(url));
  auto second = test_support::follow_signin_page(url);
  ASSERT_FALSE(second);
  // The helper's error text starts with the HTTP status and also holds the page's message, so both
  // can be checked from one string.
  EXPECT_THAT(second.error(), StartsWith("409: "));
  EXPECT_THAT(second.error(), HasSubstr("This sign-in has already been completed."));
}

TEST_F(AccountRoutes, TheSignInPageEscapesTheNonceItCarries) {
  // Decodes to a quote and a bracket that would close an attribute, followed by a script element.
  // At 27 characters it is longer than the nonces refused for being short, so the page is served
  // and its escaping can be seen.
  auto page = client.Get("/auth/desktop?nonce=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, Not(HasSubstr("<script>")));
  EXPECT_THAT(page->body, HasSubstr("&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"));
}

TEST_F(AccountRoutes, BadClaimsAndPollsAreRefusedWithTheirReasonAndStoreNothing) {
  // With one claim stored, the unknown-token rows are looked up in a store that is not empty. The
  // counts are taken after it, so they include it.
  backend->create_claim();
  const auto before = backend->store().row_counts();
  // An empty token and a null setup code count as absent, which gives the same answer as leaving
  // both out. A machine_id of 257 bytes is one over the limit, and a token of the wrong type is a
  // 400 rather than an unknown claim.
  const std::vector<std::tuple<json, int, std::string>> claims{
      {json{{"machine_id", "m"}}, 400, "Token or setup code is required"},
      {json{{"machine_id", "m"}, {"token", ""}, {"setup_code", nullptr}}, 400,
       "Token or setup code is required"},
      {json{{"machine_id", ""}, {"token", "t"}}, 400, "machine_id must be 1 to 256 bytes"},
      {json{{"machine_id", std::string(257, 'm')}, {"token", "t"}}, 400, "machine_id must be 1 to 256 bytes"},
      {json{{"token", "t"}}, 400, "Missing field: machine_id"},
      {json{{"machine_id", "m"}, {"token", 5}}, 400, "Field token must be a string or null"},
      {json{{"machine_id", "m"}, {"token", "twc_unknown"}}, 404, "Unknown claim token or setup code"},
      {json{{"machine_id", "m"}, {"setup_code", "AAAA-AAAA"}}, 404, "Unknown claim token or setup code"},
  };
  for (const auto& [body, status, message] : claims) {
    auto reply = claim(body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << body.dump();
    EXPECT_EQ(error_of(reply), message) << body.dump();
  }
  // These refusals carry a JSON error member, unlike the plain-text 410 answers of the same route.
  for (const auto& [nonce, message] :
       std::vector<std::pair<std::string, std::string>>{{"", "nonce is required"},
                                                        {std::string(15, 'n'), "nonce is too short"},
                                                        {std::string(513, 'n'), "nonce is too long"}}) {
    auto reply = poll(nonce);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(error_of(reply), message);
  }
  auto form_as_json = post_json("/auth/desktop", json{{"email", "a@example.com"}});
  ASSERT_TRUE(form_as_json);
  EXPECT_EQ(form_as_json->status, 415);
  // The first form fails on its address alone; the second has a good address, so its
  // five-character nonce must be the cause.
  for (const auto& fields : {httplib::Params{{"email", "nobody"}},
                             httplib::Params{{"email", "a@example.com"}, {"nonce", "short"}}}) {
    auto reply = client.Post("/auth/desktop", fields);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
  }
  // Compared once at the end, so it covers the refused claims, polls and sign-in forms together.
  EXPECT_EQ(backend->store().row_counts(), before);
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
