/*
 * Sends text for processing, fetches the modes and submits feedback over HTTP. Each call builds a
 * request, sets its time limits and has a reader turn the response into a typed result. Processing
 * and modes hand their reader to send_authenticated_request and get back a finished result or
 * error. Feedback calls http::fetch directly, so its network failures, unreadable answers and
 * refusals are turned into errors here. Nothing is kept between calls; the address, the settings
 * and the client come from the services.
 */
#include "cloud/backend_client.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cloud/backend_request.h"
#include "core/json_read.h"
#include "core/logging.h"
#include "http/error_body.h"
#include "http/status_text.h"

namespace tindlewick::cloud {
namespace {

TW_LOGGER("tindlewick_lib::cloud");

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters:
// "é" is C3 A9 and counts as 1. The text is assumed to be valid UTF-8.
std::size_t count_scalar_values(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The connect limit is the same for each request; only the total varies by call.
http::Request with_timeouts(http::Request request, std::chrono::seconds total) {
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = total;
  return request;
}

}  // namespace

// Adds one second for each full 300 characters, at most 90: 299 characters give 30 seconds, 1000
// give 33, and 27000 or more give 120.
std::chrono::seconds processing_timeout(std::string_view text) {
  const auto extra = std::min<std::size_t>(count_scalar_values(text) / 300, 90);
  return std::chrono::seconds(30 + static_cast<long>(extra));
}

std::string process_request_body(const std::string& text, const std::string& mode,
                                 const std::string& provider, const std::string& model,
                                 const std::string& language,
                                 const std::optional<std::string>& system_prompt) {
  // nlohmann::json keeps object keys sorted by their bytes.
  nlohmann::json body{
      {"language", language}, {"mode", mode}, {"model", model}, {"provider", provider}, {"text", text}};
  // An absent prompt leaves no member in the body at all, while an empty one is sent as "".
  if (system_prompt) body["system_prompt"] = *system_prompt;
  // dump() throws on a string that is not valid UTF-8, so the arguments have to be valid before
  // they get here.
  return body.dump();
}

Result<ProcessResponse> do_send_for_processing(CloudServices& services, const std::string& text,
                                               const std::string& mode, const std::string& provider,
                                               const std::string& model,
                                               const std::optional<std::string>& system_prompt,
                                               const std::optional<std::string>& language) {
  log().info("[Cloud] Sending for processing: mode={}, provider={}, model={}", mode, provider, model);
  // A given language wins even when it is empty. Otherwise the setting is copied out inside
  // `with`, so later changes to the settings do not affect this request.
  const std::string lang =
      language ? *language : services.state.app_settings.with([](const auto& s) { return s.language; });
  // The total limit grows with the text alone; a long system prompt does not extend it.
  auto request =
      with_timeouts(http::post_json(services.base_url + "/api/process",
                                    process_request_body(text, mode, provider, model, lang, system_prompt)),
                    processing_timeout(text));
  auto reply = send_authenticated_request(services, std::move(request), read_process_response);
  // The error is passed on unchanged, and the completion line below is logged only once a reply
  // has been read.
  if (!reply) return reply;
  log().info("[Cloud] Processing complete");
  return reply;
}

Result<std::vector<Mode>> get_modes(CloudServices& services) {
  log().info("[Cloud] Fetching modes");
  http::Request request;
  request.method = http::Method::Get;
  request.url = services.base_url + "/api/modes";
  // The mode list does not depend on input length, so it uses the fixed request limit.
  auto modes =
      send_authenticated_request(services, with_timeouts(std::move(request), kRequestTimeout), read_modes);
  if (!modes) return modes;
  log().info("[Cloud] Got {} modes", modes->size());
  return modes;
}

Result<BetaFeedbackResponse> submit_beta_feedback(CloudServices& services, const std::string& email,
                                                  const std::string& name, const std::string& category,
                                                  const std::string& subject,
                                                  const std::string& description) {
  const nlohmann::json body{{"category", category},
                            {"description", description},
                            {"email", email},
                            {"name", name},
                            {"subject", subject}};
  auto request =
      with_timeouts(http::post_json(services.base_url + "/api/beta-feedback", body.dump()), kRequestTimeout);
  auto response = http::fetch(services.http, request);
  // Reached when there is no response to judge. An HTTP error status does arrive as a response and
  // is handled further down.
  if (!response) return std::unexpected(network_error(response.error()));
  if (response->ok()) {
    auto document = json_read::parse_document(response->body);
    if (!document)
      return std::unexpected(TindlewickError::cloud("Parse error: " + document.error().to_string()));
    // The text was valid JSON but may still lack the expected shape, which gets the same "Parse
    // error: " prefix. Repeated keys are passed separately because the parsed value holds each key
    // once.
    auto reply = read_beta_feedback_response(document->value, document->duplicates);
    if (!reply) return std::unexpected(TindlewickError::cloud("Parse error: " + reply.error()));
    return *reply;
  }
  // A refusal such as {"error": "bad email"} is reported by that text alone, without the status. A
  // body that is not JSON, not an object, or has no string under "error" falls through to the last
  // return, which gives the status and the quoted body.
  if (auto refusal = json_read::parse_document(response->body); refusal && refusal->value.is_object()) {
    if (auto error = refusal->value.find("error"); error != refusal->value.end() && error->is_string())
      return std::unexpected(TindlewickError::cloud(http::quote_error_body(error->get<std::string>())));
  }
  return std::unexpected(TindlewickError::cloud("API error (" + http::status_text(response->status) +
                                                "): " + http::quote_error_body(response->body)));
}

}  // namespace tindlewick::cloud
