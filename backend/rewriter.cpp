/*
 * Provides two rewriters behind one interface and the check for a provider's URL. The echo one
 * returns its input with word counts; the provider one posts a chat-completions request and maps
 * the reply to a RewriteResult. Failures it detects come back as message strings. The URL check
 * and the provider call split the URL with the same function, so both see the same host and
 * origin. A provider rewriter changes no member during a call.
 */
#include "backend/rewriter.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/loopback.h"

namespace tindlewick::backend_server {
namespace {

constexpr std::size_t kQuotedBodyBytes = 2048;

// Words are runs of non-whitespace, so "a  b" counts 2 and an empty text 0.
std::uint32_t count_words(const std::string& text) {
  std::istringstream in(text);
  std::uint32_t n = 0;
  for (std::string word; in >> word;) ++n;
  return n;
}

class EchoRewriter final : public Rewriter {
 public:
  std::expected<RewriteResult, std::string> rewrite(const RewriteRequest& request) override {
    RewriteResult result;
    result.processed_text = request.text;
    result.provider = "echo";
    result.model = "echo";
    result.input_tokens = count_words(request.system_prompt) + count_words(request.text);
    result.output_tokens = count_words(result.processed_text);
    result.tokens_used = *result.input_tokens + *result.output_tokens;
    return result;
  }
};

struct SplitUrl {
  std::string scheme;
  std::string host;  // as written, brackets included for IPv6
  std::string origin;
  std::string path;
};

std::optional<SplitUrl> split_url(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  SplitUrl out;
  out.scheme = url.substr(0, scheme_end);
  const auto authority_start = scheme_end + 3;
  const auto path_start = url.find('/', authority_start);
  // Without a path, path_start is npos and the length is still larger than what remains, so substr
  // takes everything to the end.
  const std::string authority = url.substr(authority_start, path_start - authority_start);
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  out.origin = url.substr(0, path_start);
  out.path = path_start == std::string::npos ? "/" : url.substr(path_start);
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    // An IPv6 address contains colons itself, so the closing bracket ends the host, not the first
    // colon.
    out.host = authority.substr(0, close + 1);
  } else {
    out.host = authority.substr(0, authority.find(':'));
  }
  return out;
}

// A body of exactly 2048 bytes passes whole; a longer one is cut there and the ellipsis comes on
// top.
std::string quoted_body(const std::string& body) {
  if (body.size() <= kQuotedBodyBytes) return body;
  return body.substr(0, kQuotedBodyBytes) + "…";
}

// A missing, negative, fractional or non-numeric count is treated as not reported. So is one above
// 32 bits: 4294967296 would otherwise be cast to 0.
std::optional<std::uint32_t> read_count(const nlohmann::json& usage, const char* key) {
  auto it = usage.find(key);
  if (it == usage.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

class ProviderRewriter final : public Rewriter {
 public:
  explicit ProviderRewriter(ProviderConfig config) : config_(std::move(config)) {}

  std::expected<RewriteResult, std::string> rewrite(const RewriteRequest& request) override {
    auto url = split_url(config_.url);
    if (!url) return std::unexpected("Provider URL cannot be read");
    httplib::Client client(url->origin);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(60));
    client.set_write_timeout(std::chrono::seconds(60));
    // The caller's model goes first; the configured one fills in only when the request names none.
    const std::string model = request.model.empty() ? config_.model : request.model;
    nlohmann::ordered_json body = {
        {"model", model},
        {"messages",
         {{{"role", "system"}, {"content", request.system_prompt}},
          {{"role", "user"}, {"content", request.text}}}},
    };
    httplib::Headers headers;
    if (!config_.api_key.empty()) headers.emplace("Authorization", "Bearer " + config_.api_key);
    auto reply = client.Post(url->path, headers, body.dump(), "application/json");
    // No reply at all (connection, time-out) is told apart here from a reply with an error status
    // below.
    if (!reply) return std::unexpected("Provider request failed: " + httplib::to_string(reply.error()));
    if (reply->status < 200 || reply->status > 299) {
      return std::unexpected("Provider API error (" + std::to_string(reply->status) +
                             "): " + quoted_body(reply->body));
    }
    // With exceptions turned off, bad JSON yields a discarded value, which the next line checks.
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::unexpected("Provider reply is not JSON");
    auto choices = parsed.find("choices");
    if (choices == parsed.end() || !choices->is_array() || choices->empty())
      return std::unexpected("Provider returned no choices");
    // value() returns a copy; binding it to a const reference keeps it alive for the iterator used
    // below.
    const auto& message = (*choices)[0].value("message", nlohmann::json::object());
    RewriteResult result;
    // Missing or non-string content leaves processed_text empty, and the call still succeeds.
    if (auto content = message.find("content"); content != message.end() && content->is_string())
      result.processed_text = content->get<std::string>();
    result.provider = "openai-compatible";
    // When the reply names no model, the one asked for is reported.
    result.model = parsed.value("model", model);
    if (auto usage = parsed.find("usage"); usage != parsed.end() && usage->is_object()) {
      result.input_tokens = read_count(*usage, "prompt_tokens");
      result.output_tokens = read_count(*usage, "completion_tokens");
      result.tokens_used = read_count(*usage, "total_tokens");
    }
    return result;
  }

 private:
  ProviderConfig config_;
};

}  // namespace

std::unique_ptr<Rewriter> make_echo_rewriter() { return std::make_unique<EchoRewriter>(); }

std::unique_ptr<Rewriter> make_provider_rewriter(ProviderConfig config) {
  return std::make_unique<ProviderRewriter>(std::move(config));
}

std::optional<std::string> check_provider_url(const std::string& url) {
  auto split = split_url(url);
  if (!split || split->host.empty()) return "the provider URL must look like https://host/path";
  if (split->scheme == "https") return std::nullopt;
  if (split->scheme == "http" && is_loopback_host(split->host)) return std::nullopt;
  return "the provider URL must use https (plain http only to a loopback host)";
}

}  // namespace tindlewick::backend_server
