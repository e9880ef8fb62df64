/*
 * Sends a request with the account's credentials and turns its outcome into either the reply's
 * body or one Cloud error. The token is copied out first, so a missing one ends the call before
 * the network is touched. After the fetch, the result is sorted by how far it got: no whole reply,
 * a 2xx body, or another status with its quoted body.
 */
#include "cloud/backend_request.h"

#include "http/error_body.h"
#include "http/request_check.h"
#include "http/status_text.h"

namespace tindlewick::cloud {
Result<AuthCredential> get_auth_credential(const state::AppState& state) {
  auto token = state.user_token.get();
  if (!token)
    return std::unexpected(
        TindlewickError::cloud("Not authenticated — please sign in to your Tindlewick account"));
  return AuthCredential{std::move(*token)};
}

std::optional<std::string> request_id(const http::Headers& headers) {
  const std::string* value = http::find_header(headers, "x-request-id");
  if (value == nullptr) value = http::find_header(headers, "cf-ray");
  if (value == nullptr || !http::is_printable_ascii(*value)) return std::nullopt;
  return *value;
}

TindlewickError network_error(const http::Error& error) {
  if (error.head_received) return TindlewickError::cloud("Response error: " + error.text);
  return TindlewickError::cloud("Network error: " + error.text);
}

Result<std::string> send_authenticated(CloudServices& services, http::Request request) {
  auto credential = TW_TRY(get_auth_credential(services.state));
  // The token is copied into the header, not moved, because the error path below still needs it
  // for masking.
  request.headers.push_back({"X-User-Token", credential.user_token});
  // Without a machine id the request still goes out, just without this header.
  if (auto machine_id = services.state.machine_id.get())
    request.headers.push_back({"X-Machine-Id", *machine_id});

  auto response = http::fetch(services.http, request);
  if (!response) return std::unexpected(network_error(response.error()));
  if (response->ok()) return std::move(response->body);
  const auto id = request_id(response->headers);
  // With the id "abc" the text starts "req_id=abc API error ("; without one it starts at "API
  // error (".
  const std::string prefix = id ? "req_id=" + *id + " " : "";
  return std::unexpected(
      TindlewickError::cloud(prefix + "API error (" + http::status_text(response->status) +
                             "): " + http::quote_error_body(response->body, credential.user_token)));
}

}  // namespace tindlewick::cloud
