/*
 * Links this device to an account by trading a claim token or setup code, together with the
 * machine ID, for a user token. Deep links, typed codes and browser polling all end in claim(),
 * which stores the user token in the keyring and in the shared in-memory state.
 * open_signin_browser opens a sign-in window in that state; confirm_deep_link_consume uses it up
 * to skip the question to the user, and a completed claim closes it. The remaining functions
 * restore, test or clear the two copies of the token.
 */
#include "claim/account_link.h"

#include <nlohmann/json.hpp>

#include "claim/claim_link.h"
#include "cloud/backend_request.h"
#include "cloud/backend_url.h"
#include "core/json_fields.h"
#include "core/json_read.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "http/error_body.h"
#include "http/status_text.h"

namespace tindlewick::claim {
namespace {

constexpr std::size_t kMinNonceBytes = 16;
constexpr std::chrono::seconds kClaimTimeout{10};
// Covers the poll request alone: a poll that finds a token goes on to a claim with its own 10 s,
// so one call may spend up to 18 s on requests.
constexpr std::chrono::seconds kPollTimeout{8};

TW_LOGGER("tindlewick_lib::claim");

// The reply of POST /api/claim, of any status.
struct ClaimApiResponse {
  // Optional so that error replies, and a 2xx reply that lacks it, can still be read and reported
  // by claim().
  std::optional<std::string> user_token;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> error;
};

constexpr auto kClaimApiResponseFields =
    json_fields::record("ClaimApiResponse", json_fields::field("user_token", &ClaimApiResponse::user_token),
                        json_fields::field("email", &ClaimApiResponse::email),
                        json_fields::field("display_name", &ClaimApiResponse::display_name),
                        json_fields::field("error", &ClaimApiResponse::error));

// The 2xx reply of GET /api/claim/poll.
struct PollOk {
  // A claim token, not yet a user token: poll_claim_by_nonce still has to trade it through
  // claim_from_deep_link.
  std::string token;
};

constexpr auto kPollOkFields = json_fields::record("PollOk", json_fields::field("token", &PollOk::token));

json_read::ReadResult<ClaimApiResponse> read_claim_api_response(std::string_view body) {
  return json_fields::read_text(body, kClaimApiResponseFields);
}

json_read::ReadResult<std::string> read_poll_ok(std::string_view body) {
  auto reply = json_fields::read_text(body, kPollOkFields);
  if (!reply) return std::unexpected(std::move(reply).error());
  return std::move(reply->token);
}

// Selects the input check and the log line; the request and the handling of its reply are the same
// for both.
enum class ClaimKind { Link, Typed };

// Input and machine ID are checked before anything is sent. The keyring and the in-memory state
// change only once a 2xx reply has brought a user token, so a failed claim leaves an existing link
// as it was.
Result<ClaimResult> claim(ClaimServices& services, const std::optional<std::string>& token,
                          const std::optional<std::string>& setup_code, ClaimKind kind) {
  // They travel in a JSON body, which holds text only.
  if (kind == ClaimKind::Link) {
    // Has to come before the body is built, since nlohmann's dump() throws on invalid UTF-8.
    TW_TRY(check_claim_link_token(token.value_or("")));
  } else if ((token && !is_valid_utf8(*token)) || (setup_code && !is_valid_utf8(*setup_code))) {
    return std::unexpected(TindlewickError::auth("Token or setup code is not valid UTF-8"));
  }
  auto machine_id = services.state.machine_id.get();
  if (!machine_id) return std::unexpected(TindlewickError::auth("Machine ID not available"));
  // Keys in ascending byte order (nlohmann::json keeps them sorted).
  nlohmann::json body{{"machine_id", *machine_id}};
  // A missing value is left out of the body rather than sent as null; when both are given, both
  // are sent.
  if (setup_code) body["setup_code"] = *setup_code;
  if (token) body["token"] = *token;
  auto request = http::post_json(services.base_url + "/api/claim", body.dump());
  request.total_timeout = kClaimTimeout;

  auto response = http::fetch(services.http, request);
  if (!response) {
    // A reply whose body could not be read whole cannot be decoded.
    if (response.error().head_received)
      return std::unexpected(TindlewickError::cloud("Invalid claim response: " + response.error().text));
    return std::unexpected(TindlewickError::cloud("Claim request failed: " + response.error().text));
  }
  // Decoded before the status is looked at, because error replies carry their reason in the same
  // JSON. An error reply that is not JSON is therefore reported as an invalid response, without
  // its status.
  auto reply = read_claim_api_response(response->body);
  if (!reply) return std::unexpected(TindlewickError::cloud("Invalid claim response: " + reply.error()));
  if (!response->ok()) {
    return std::unexpected(TindlewickError::cloud(reply->error
                                                      ? http::quote_error_body(*reply->error)
                                                      : "HTTP " + http::status_text(response->status)));
  }
  if (!reply->user_token) return std::unexpected(TindlewickError::cloud("No user_token in response"));

  // A keyring failure is logged inside and does not fail the claim: the device is then linked for
  // this run through the in-memory copy.
  save_user_token(services, *reply->user_token);
  services.state.user_token.set(*reply->user_token);
  // A completed claim ends any browser sign-in window.
  services.state.signin_requested.store(false);
  // Logs only whether an email came back, not the address.
  if (kind == ClaimKind::Link)
    log().info("[Claim] Deep link claim success (email_present={})", reply->email.has_value());
  else
    log().info("[Claim] User token claimed and stored (email_present={})", reply->email.has_value());
  return ClaimResult{reply->email, reply->display_name};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ClaimResult& result) {
  j = json_fields::write(result, kClaimResultFields);
}

std::string signin_url(const ClaimServices& services, const std::optional<std::string>& nonce) {
  return signin_url_with_nonce(services.base_url, nonce);
}

// Returns the URL it opened, nonce included. The sign-in window opens only after the browser call
// succeeds, so a failure here leaves any earlier window as it was.
Result<std::string> open_signin_browser(ClaimServices& services, const std::optional<std::string>& nonce) {
  const std::string& base = services.base_url;
  const std::string url = signin_url_with_nonce(base, nonce);
  // The nonce must reach neither logs nor telemetry, where this text goes;
  // the page without it still offers the claim link.
  const std::string manual = signin_url_with_nonce(base, std::nullopt);
  // Comes before the browser call, so a refused base URL is never opened with the nonce.
  if (auto why = cloud::insecure_backend_reason(base))
    return std::unexpected(
        TindlewickError::cloud("Failed to open browser: " + *why + ". Open manually: " + manual));
  if (auto opened = services.urls.open(url); !opened)
    return std::unexpected(
        TindlewickError::cloud("Failed to open browser: " + opened.error() + ". Open manually: " + manual));
  // The time is set before the flag, so that whoever sees the flag also finds the time that
  // belongs to it.
  services.state.signin_requested_at.set(services.clock.now());
  services.state.signin_requested.store(true);
  return url;
}

// Has three outcomes: an empty optional on 404, which is no error, so the caller can poll again; a
// finished claim on 2xx; and an error for all else, with 410 reported as a claim that is no longer
// available.
Result<std::optional<ClaimResult>> poll_claim_by_nonce(ClaimServices& services, const std::string& nonce) {
  if (nonce.size() < kMinNonceBytes) return std::unexpected(TindlewickError::auth("nonce is too short"));
  http::Request request;
  request.method = http::Method::Get;
  // Encoded so that characters such as & or + in the nonce cannot change the query.
  request.url = services.base_url + "/api/claim/poll?nonce=" + form_encode(nonce);
  request.total_timeout = kPollTimeout;
  auto response = http::fetch(services.http, request);
  // An answer whose body could not be read whole still has its status; its
  // body then counts as empty.
  if (!response && !response.error().head_received)
    return std::unexpected(TindlewickError::cloud("Poll request failed: " + response.error().text));
  // From here on both cases share one path. A 404 whose body broke off still counts as 404, while
  // a 200 whose body broke off fails below as an invalid poll response.
  const long status = response ? response->status : response.error().status;
  // Moving the body out leaves `response` holding its value, so the test of it further down still
  // works.
  const std::string body = response ? std::move(response->body) : std::string();
  if (status == 404) return std::optional<ClaimResult>();
  if (status == 410)
    return std::unexpected(
        TindlewickError::cloud("Claim no longer available: " + http::quote_error_body(body)));
  if (status >= 200 && status <= 299) {
    if (!response)
      return std::unexpected(TindlewickError::cloud("Invalid poll response: " + response.error().text));
    auto token = read_poll_ok(body);
    if (!token) return std::unexpected(TindlewickError::cloud("Invalid poll response: " + token.error()));
    // Claims at once, without asking the user; a failure of the claim becomes the failure of the
    // poll.
    return std::optional<ClaimResult>(TW_TRY(claim_from_deep_link(services, *token)));
  }
  return std::unexpected(
      TindlewickError::cloud("HTTP " + http::status_text(status) + ": " + http::quote_error_body(body)));
}

Result<void> check_claim_link_token(std::string_view token) {
  if (!is_valid_utf8(token))
    return std::unexpected(TindlewickError::auth("Invalid claim link: the token is not valid UTF-8"));
  return {};
}

// Does not ask the user. confirm_deep_link_consume is a separate step that has to come first,
// because a successful claim clears the flag it reads.
Result<ClaimResult> claim_from_deep_link(ClaimServices& services, const std::string& token) {
  return claim(services, token, std::nullopt, ClaimKind::Link);
}

// Either value alone is enough.
Result<ClaimResult> claim_user_token(ClaimServices& services, const std::optional<std::string>& token,
                                     const std::optional<std::string>& setup_code) {
  if (!token && !setup_code) return std::unexpected(TindlewickError::auth("Token or setup code is required"));
  return claim(services, token, setup_code, ClaimKind::Typed);
}

// Returns true when the link may be claimed. The exchange clears the flag in the same step, so one
// browser sign-in covers at most one link; a second link brings up the dialog.
bool confirm_deep_link_consume(ClaimServices& services) {
  if (services.state.signin_requested.exchange(false)) {
    const auto opened_at = services.state.signin_requested_at.get();
    // A window exactly kSigninWindow old has already expired, and a missing time counts as expired
    // too.
    if (opened_at && services.clock.now() - *opened_at < kSigninWindow) return true;
    log().info("[Claim] The browser sign-in opened here has expired; asking before linking");
  }
  return services.dialogs.confirm(dialogs::Confirmation{
      dialogs::DialogKind::Warning, "Link this device?",
      "A website is trying to link this device to a Tindlewick account.\n\n"
      "Only continue if you just signed in to Tindlewick in your browser. If you didn't start this, click "
      "Cancel."});
}

// Returns nothing because callers go on either way; the outcome shows only in the log and in what
// the next restore finds.
void save_user_token(ClaimServices& services, const std::string& token) {
  auto saved = services.secrets.set(secret_store::kUserTokenAccount, token);
  if (saved) return;
  log().warn("[Claim] Failed to save user_token: {}", saved.error());
  // An older token left in the keychain would link the next start to that
  // earlier account; without it the next start is simply unlinked.
  services.secrets.remove(secret_store::kUserTokenAccount);
}

// When the keyring yields no token, the in-memory state is left untouched.
bool restore_user_token_from_keyring(ClaimServices& services) {
  auto token = services.secrets.get(secret_store::kUserTokenAccount);
  if (!token) return false;
  services.state.user_token.set(std::move(*token));
  log().info("[Claim] Restored user_token from keyring into in-memory state");
  return true;
}

// Looks at the in-memory copy only, so it is false after sign_out although the keyring may still
// hold a token.
bool has_user_token(const state::AppState& state) {
  return state.user_token.with([](const auto& token) { return token.has_value(); });
}

// Lasts only until restore_user_token_from_keyring runs again, which brings the same account back.
void sign_out(ClaimServices& services) {
  services.state.user_token.set(std::nullopt);
  log().info("[Auth] User-initiated sign-out: in-memory user_token cleared (keyring intact)");
}

// Unlike sign_out it also removes the keyring copy, which a later restore would otherwise load
// again.
void switch_account(ClaimServices& services) {
  services.secrets.remove(secret_store::kUserTokenAccount);
  services.state.user_token.set(std::nullopt);
  log().info("[Auth] User-initiated account switch: user_token cleared from keyring + memory");
}

}  // namespace tindlewick::claim
