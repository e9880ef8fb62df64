#pragma once
// The maker's backend as the backend client calls it: the credential of an
// account-linked request, the authenticated request with its error texts,
// and the pieces those texts are made of. Every failure here is
// TindlewickError::Cloud ("Cloud error: ...").
//
// Threading: blocking network calls; run on the worker pool, never on the
// main loop. `user_token` and `machine_id` are locked only to copy them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cloud/cloud_services.h"
#include "core/error.h"
#include "core/json_read.h"
#include "http/client.h"

namespace tindlewick::cloud {

// The linked account's user token, sent as X-User-Token.
struct AuthCredential {
  std::string user_token;
};

// The held user token, or "Not authenticated — please sign in to your
// Tindlewick account".
Result<AuthCredential> get_auth_credential(const state::AppState& state);

// The request id of a reply: the value of "x-request-id" when that header is
// present, else of "cf-ray"; it counts only when every byte is a tab or 32 to
// 126 (otherwise there is none, and the second header is not tried).
std::optional<std::string> request_id(const http::Headers& headers);

// A request that brought back no whole reply (an error of http::fetch): a
// reply whose body could not be read whole, cut off, over the cap or past the
// time-out ("Response error: {e}"), or no reply at all ("Network error: {e}").
TindlewickError network_error(const http::Error& error);

// Sends `request` with the credential headers (X-User-Token, then
// X-Machine-Id when one is held) and returns the body of a 2xx reply:
//   no token                 "Not authenticated — ..." (nothing is sent)
//   not sent / no reply      "Network error: {e}"
//   body not read            "Response error: {e}"
//   other status             "{prefix}API error ({status}): {body}" with
//                            prefix "req_id={id} " when the reply has one;
//                            the body quoted as http/error_body.h cuts
//                            and masks it (the user token masked too)
Result<std::string> send_authenticated(CloudServices& services, http::Request request);

// send_authenticated, then the body read as a record by `read(value,
// duplicates)`; "Parse error: {e} (body {n} bytes)" when it cannot be.
template <typename Reader>
auto send_authenticated_request(CloudServices& services, http::Request request, Reader read)
    -> Result<typename std::invoke_result_t<Reader, const nlohmann::json&,
                                            const json_read::DuplicateKeys&>::value_type> {
  auto body = send_authenticated(services, std::move(request));
  if (!body) return std::unexpected(std::move(body).error());
  auto parse_failure = [&](const std::string& e) {
    return TindlewickError::cloud("Parse error: " + e + " (body " + std::to_string(body->size()) + " bytes)");
  };
  auto document = json_read::parse_document(*body);
  if (!document) return std::unexpected(parse_failure(document.error().to_string()));
  auto record = read(document->value, document->duplicates);
  if (!record) return std::unexpected(parse_failure(record.error()));
  return std::move(*record);
}

}  // namespace tindlewick::cloud
