#pragma once
// The account link: this installation obtains a user token from the maker's
// backend (browser sign-in with a nonce and polling, a claim link, or a typed
// setup code), keeps it in the keychain item "user_token" and in AppState,
// restores it, reports it, and signs out or switches account.
//
// Secrets never leave native code and never reach a log: the user token,
// claim tokens, setup codes and nonces are not logged, and the web side is
// told that a token is held (`kLinkedMarker`) instead of the token itself.
//
// A claim link is taken without asking only within ten minutes of a browser
// sign-in this installation really opened; any completed claim ends that
// window. Otherwise the user is asked "Link this device?".
//
// Threading: functions marked "blocking" wait on the network, the keychain or
// the user; call them from worker threads, never on the main loop.
// `user_token`, `machine_id` and `signin_requested_at` are each locked only to
// copy or replace one value; `signin_requested` is an atomic flag (a store
// when set, a swap when consumed, so of two racing links one skips the
// question).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "claim/claim_services.h"
#include "core/error.h"
#include "core/json_fields.h"

namespace tindlewick::claim {

// What the web side receives where the user token would be: it only tests
// for a value, and the bearer token stays in native code.
inline constexpr std::string_view kLinkedMarker = "linked";

// How long a browser sign-in this installation opened lets a claim link in
// without asking.
inline constexpr std::chrono::minutes kSigninWindow{10};

// The outcome of a successful claim, toward the web side (JSON members in
// this order: user_token (the linked marker), email, display_name).
struct ClaimResult {
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  bool operator==(const ClaimResult&) const = default;
};

// The web side is only told that a token is held, never the token.
inline constexpr auto kClaimResultFields = json_fields::record(
    "ClaimResult",
    json_fields::computed<ClaimResult>(
        "user_token", [](const ClaimResult&) { return nlohmann::ordered_json(kLinkedMarker); }),
    json_fields::field("email", &ClaimResult::email),
    json_fields::field("display_name", &ClaimResult::display_name));
void to_json(nlohmann::ordered_json& j, const ClaimResult& result);

// The sign-in page for `nonce` at the services' backend address.
std::string signin_url(const ClaimServices& services, const std::optional<std::string>& nonce);

// Opens the sign-in page in the browser and returns its URL. Only when the
// browser really opened does it mark the sign-in as requested (for
// kSigninWindow). Failure: Cloud "Failed to open browser: {e}. Open
// manually: {url}", the URL given without its nonce (which must not reach
// logs or telemetry; the bare page still offers the claim link). Blocking.
Result<std::string> open_signin_browser(ClaimServices& services, const std::optional<std::string>& nonce);

// Asks the backend whether the browser sign-in of `nonce` is finished:
// none while it is not (404); its claim's result once it is (the poll's claim
// token claimed as by a link). Failures: Auth "nonce is too short" (under 16
// bytes, nothing sent), Cloud "Poll request failed: {e}" (no answer),
// "Claim no longer available: {body}" (410), "Invalid poll response: {e}",
// "HTTP {status}: {body}", or the claim's own. An answer whose body cannot
// be read whole is judged by its status all the same, its body empty (a 2xx
// one is an invalid poll response). Blocking.
Result<std::optional<ClaimResult>> poll_claim_by_nonce(ClaimServices& services, const std::string& nonce);

// Whether the token of a claim link can be claimed at all: a link from the
// launch arguments is bytes, and a token that is not UTF-8 cannot be sent.
// Failure: Auth "Invalid claim link: the token is not valid UTF-8". Pure.
Result<void> check_claim_link_token(std::string_view token);

// Claims a claim token from a link (refused, with nothing sent, by
// check_claim_link_token). Blocking.
Result<ClaimResult> claim_from_deep_link(ClaimServices& services, const std::string& token);

// Claims a typed token or setup code (at least one given; "" counts as
// given; a value that is not UTF-8 fails with Auth "Token or setup code is
// not valid UTF-8"). Blocking.
Result<ClaimResult> claim_user_token(ClaimServices& services, const std::optional<std::string>& token,
                                     const std::optional<std::string>& setup_code);

// Whether a claim link may be used: at once when this installation opened a
// browser sign-in less than kSigninWindow ago (consuming that permission),
// else the user's answer to "Link this device?". Blocking (the dialog runs
// on the main loop); never call it on the main loop.
bool confirm_deep_link_consume(ClaimServices& services);

// Writes the keychain item; a failure is logged at warn, and the item is
// then deleted, so that a later start is unlinked rather than restoring an
// older account's token. Blocking.
void save_user_token(ClaimServices& services, const std::string& token);

// Reads the keychain item into `user_token` (a missing item or keychain
// failure leaves the held token as it is) and reports whether one was found.
// Blocking.
bool restore_user_token_from_keyring(ClaimServices& services);

// Whether a user token is held (the device is linked).
bool has_user_token(const state::AppState& state);

// Clears the held token; the keychain item stays, so a restore or the next
// start links the device again.
void sign_out(ClaimServices& services);

// Deletes the keychain item (failures ignored) and clears the held token.
// Blocking.
void switch_account(ClaimServices& services);

}  // namespace tindlewick::claim
