/*
 * Adapts the shared HTTP client to the one-POST interface. The request is copied into the client's
 * own form, two callbacks collect the head and the body into a local reply, and flags set by them
 * decide how a failure is reported. The status is passed on as it came, without a check here.
 */
#include "providers/byok_http_client.h"

#include <variant>

namespace tindlewick::providers {
namespace {

class SharedClientByok final : public ByokHttpClient {
 public:
  explicit SharedClientByok(http::Client& http) : http_(http) {}

  std::expected<HttpReply, HttpFailure> post(const HttpPost& request,
                                             const ByokHttpOptions& options) override {
    http::Request r;
    r.method = http::Method::Post;
    r.url = request.url;
    for (const auto& [name, value] : request.headers) r.headers.push_back({name, value});
    r.body = request.body;
    r.connect_timeout = options.connect_timeout;
    r.total_timeout = options.total_timeout;
    r.max_redirects = 0;
    // The callbacks write to these locals by reference, so they must outlive the send call below.
    HttpReply reply;
    bool head_seen = false;
    bool too_large = false;
    http::ResponseHandlers handlers{
        [&](const http::ResponseHead& head) -> Result<void> {
          head_seen = true;
          reply.status = head.status;
          if (const auto* type = head.header("Content-Type")) reply.content_type = *type;
          return {};
        },
        [&](std::string_view chunk) -> Result<void> {
          // Checked before appending, so the stored body never exceeds the cap; an exact fit
          // passes. With a cap of 10 and 8 bytes held, a chunk of 2 is taken and one of 3 stops
          // the transfer.
          if (reply.body.size() + chunk.size() > options.max_body_bytes) {
            too_large = true;
            return std::unexpected(TindlewickError::network("reply body too large"));
          }
          reply.body.append(chunk);
          return {};
        }};
    auto sent = http_.send(r, handlers);
    if (sent) return reply;
    // The flag keeps this text fixed, however the client reports a transfer stopped by the body
    // callback.
    std::string text = too_large ? "reply body too large"
                                 : std::visit(
                                       [](const auto& e) -> std::string {
                                         if constexpr (std::is_same_v<std::decay_t<decltype(e)>, http::Error>)
                                           return e.text;
                                         else
                                           return e.to_string();
                                       },
                                       sent.error());
    // A partly read body is dropped here; the caller gets the stage and text only.
    return std::unexpected(
        HttpFailure{head_seen ? HttpFailure::Stage::Body : HttpFailure::Stage::Send, text});
  }

 private:
  http::Client& http_;
};

}  // namespace

std::unique_ptr<ByokHttpClient> make_byok_http_client(http::Client& http) {
  return std::make_unique<SharedClientByok>(http);
}

}  // namespace tindlewick::providers
