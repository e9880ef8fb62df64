// The account link: POST /api/claim, GET /api/claim/poll and the browser
// sign-in page at /auth/desktop.

#include <httplib.h>

#include "backend/routes.h"
#include "backend/signin_page.h"

namespace tindlewick::backend_server {
namespace {

constexpr std::size_t kMinNonceBytes = 16;
constexpr std::size_t kMaxNonceBytes = 512;
constexpr std::size_t kMaxMachineIdBytes = 256;
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxNameBytes = 200;

// Exchanges a claim token or a setup code for a user token tied to the machine. The body is
// checked field by field and the first problem is answered; the store is touched only after all
// checks pass.
void claim(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  auto body = json_object_body(request);
  if (!body) return answer_error(response, body.error().status, body.error().message);
  auto machine_id = string_field(*body, "machine_id");
  if (!machine_id) return answer_error(response, machine_id.error().status, machine_id.error().message);
  if (machine_id->empty() || machine_id->size() > kMaxMachineIdBytes)
    return answer_error(response, 400, "machine_id must be 1 to 256 bytes");
  auto token = nullable_string_field(*body, "token");
  if (!token) return answer_error(response, token.error().status, token.error().message);
  auto setup_code = nullable_string_field(*body, "setup_code");
  if (!setup_code) return answer_error(response, setup_code.error().status, setup_code.error().message);
  // Absent, null and empty count the same, so {"token": ""} without a setup code is refused.
  if (token->value_or("").empty() && setup_code->value_or("").empty())
    return answer_error(response, 400, "Token or setup code is required");

  // Whichever of the two was not given is passed as an empty string. The claim's lifetime is
  // passed here and to poll, not when the claim is created.
  auto linked = context.store.redeem_claim(token->value_or(""), setup_code->value_or(""), *machine_id,
                                           context.now(), context.options.claim_ttl.count());
  if (!linked) {
    // Each case returns, so linked holds a value below the switch. A new ClaimFailure value needs
    // its own case, or the code below would read a result that is not there.
    switch (linked.error()) {
      case ClaimFailure::Unknown:
        return answer_error(response, 404, "Unknown claim token or setup code");
      case ClaimFailure::AlreadyUsed:
        return answer_error(response, 409, "This claim has already been used");
      case ClaimFailure::Expired:
        return answer_error(response, 410, "This claim has expired");
    }
  }
  answer_json(response, 200,
              nlohmann::ordered_json{{"user_token", linked->user_token},
                                     {"email", linked->user.email},
                                     {"display_name", linked->user.display_name}});
}

// Asked repeatedly with the nonce the browser sign-in was opened with. A 404 means not finished
// yet, a 410 carries the store's reason, and a 200 hands over the claim token, which still has to
// be redeemed through claim.
void poll(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  const std::string nonce = request.get_param_value("nonce");
  if (nonce.empty()) return answer_error(response, 400, "nonce is required");
  // The limits are inclusive and count bytes: 16 and 512 pass, 15 and 513 do not.
  if (nonce.size() < kMinNonceBytes) return answer_error(response, 400, "nonce is too short");
  if (nonce.size() > kMaxNonceBytes) return answer_error(response, 400, "nonce is too long");
  const auto answer = context.store.poll(nonce, context.now(), context.options.claim_ttl.count());
  switch (answer.state) {
    case PollAnswer::State::Pending:
      return answer_error(response, 404, "Sign-in not finished yet");
    case PollAnswer::State::Gone:
      // The application quotes this body as it is: plain text.
      response.status = 410;
      response.set_content(answer.reason, "text/plain");
      return;
    case PollAnswer::State::Ready:
      return answer_json(response, 200, nlohmann::ordered_json{{"token", answer.claim_token}});
  }
}

// The browser pages refuse with HTML, where the API handlers answer with a JSON error.
void refuse_page(httplib::Response& response, int status, std::string_view text) {
  response.status = status;
  response.set_content(signin_page::message_page("Sign-in refused", text), "text/html; charset=utf-8");
}

void signin_form(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  std::optional<std::string> nonce;
  // get_param_value gives an empty string for a missing parameter, so "?nonce=" and no nonce at
  // all are the same: a sign-in without one.
  if (auto value = request.get_param_value("nonce"); !value.empty()) nonce = value;
  // Only the upper limit is checked when the form is shown; signin_submit checks both ends before
  // anything is stored.
  if (nonce && nonce->size() > kMaxNonceBytes) return refuse_page(response, 400, "The nonce is too long.");
  response.set_content(
      signin_page::form_page(nonce, context.options.test_user_email, context.options.test_user_name),
      "text/html; charset=utf-8");
}

// Checks the form, finds or creates the user, then creates a claim bound to the nonce, if there is
// one. The resulting page offers the claim both as an application link and as a setup code, the
// two forms that claim accepts.
void signin_submit(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  // Only the start is compared, so a "; charset=utf-8" after the type is accepted.
  if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return refuse_page(response, 415, "The sign-in form must be sent as a form.");
  std::optional<std::string> nonce;
  if (auto value = request.get_param_value("nonce"); !value.empty()) nonce = value;
  if (nonce && (nonce->size() < kMinNonceBytes || nonce->size() > kMaxNonceBytes))
    return refuse_page(response, 400, "The nonce must be 16 to 512 bytes.");
  const std::string email = request.get_param_value("email");
  // This tests only for presence, length and an "@"; it does not check the full address syntax.
  if (email.empty() || email.size() > kMaxEmailBytes || email.find('@') == std::string::npos)
    return refuse_page(response, 400, "A valid email address is required.");
  std::string name = request.get_param_value("name");
  if (name.size() > kMaxNameBytes) return refuse_page(response, 400, "The name is too long.");
  if (name.empty()) name = email.substr(0, email.find('@'));

  const User user = context.store.ensure_user(email, name);
  auto claim = context.store.create_claim(user.id, nonce, context.now());
  // A claim that cannot be created is answered as a conflict, so no second claim is shown for a
  // finished sign-in.
  if (!claim) return refuse_page(response, 409, "This sign-in has already been completed.");
  // The last argument tells the page whether this sign-in carried a nonce, that is, whether poll
  // can pick up the claim.
  response.set_content(
      signin_page::signed_in_page(user.email, "tindlewick://claim?token=" + claim->claim_token,
                                  claim->setup_code, nonce.has_value()),
      "text/html; charset=utf-8");
}

}  // namespace

// The handlers hold the context by reference and run later, once per request, so the context must
// outlive the route table.
void add_account_routes(RouteTable& routes, ServerContext& context) {
  routes.post("/api/claim", [&context](const auto& rq, auto& rs) { claim(context, rq, rs); });
  routes.get("/api/claim/poll", [&context](const auto& rq, auto& rs) { poll(context, rq, rs); });
  routes.get("/auth/desktop", [&context](const auto& rq, auto& rs) { signin_form(context, rq, rs); });
  routes.post("/auth/desktop", [&context](const auto& rq, auto& rs) { signin_submit(context, rq, rs); });
}

}  // namespace tindlewick::backend_server
