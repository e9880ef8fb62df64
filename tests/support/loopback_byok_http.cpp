/*
 * Sends one POST with cpp-httplib and collects the reply through two callbacks: the first takes
 * the status and content type, the second gathers the body up to the cap. Both leave flags behind
 * that decide how a failed send is reported. A reply with an error status is still a reply, not a
 * failure.
 */
#include "support/loopback_byok_http.h"

#include <httplib.h>

#include <string>

namespace tindlewick::test_support {

using providers::HttpFailure;

std::expected<providers::HttpReply, HttpFailure> LoopbackByokHttp::post(
    const providers::HttpPost& request, const providers::ByokHttpOptions& options) {
  constexpr std::string_view kScheme = "http://127.0.0.1:";
  if (!request.url.starts_with(kScheme))
    return std::unexpected(HttpFailure{HttpFailure::Stage::Init, "only http://127.0.0.1 is served here"});
  const auto path_at = request.url.find('/', kScheme.size());
  const std::string origin = request.url.substr(0, path_at);
  const std::string path = path_at == std::string::npos ? "/" : request.url.substr(path_at);

  httplib::Client client(origin);
  client.set_follow_location(false);
  client.set_connection_timeout(options.connect_timeout);
  client.set_read_timeout(options.total_timeout);
  client.set_write_timeout(options.total_timeout);

  httplib::Request outgoing;
  outgoing.method = "POST";
  outgoing.path = path;
  for (const auto& [name, value] : request.headers) outgoing.headers.emplace(name, value);
  outgoing.body = request.body;

  providers::HttpReply reply;
  bool head_seen = false;
  bool over_cap = false;
  outgoing.response_handler = [&](const httplib::Response& head) {
    head_seen = true;
    reply.status = head.status;
    if (head.has_header("Content-Type")) reply.content_type = head.get_header_value("Content-Type");
    return true;
  };
  outgoing.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    // Checked before appending, so the body never exceeds the cap: with a cap of 10 and 8 bytes
    // held, 2 more are accepted and 3 stop the transfer.
    if (reply.body.size() + length > options.max_body_bytes) {
      over_cap = true;
      return false;
    }
    reply.body.append(data, length);
    return true;
  };

  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  if (client.send(outgoing, response, error)) return reply;
  // Tested before the general case, because stopping the receiver also makes the send fail and
  // would otherwise read as a transport error.
  if (over_cap)
    return std::unexpected(
        HttpFailure{HttpFailure::Stage::Body,
                    "response body exceeds " + std::to_string(options.max_body_bytes) + " bytes"});
  return std::unexpected(HttpFailure{head_seen ? HttpFailure::Stage::Body : HttpFailure::Stage::Send,
                                     "loopback client: " + httplib::to_string(error)});
}

}  // namespace tindlewick::test_support
