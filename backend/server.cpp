/*
 * Starts and stops the HTTP server and holds the request checks and answer helpers that the route
 * files share. Startup checks the options, opens the store, picks a rewriter, binds the port and
 * registers the routes before the listener thread begins. A routed request then goes through the
 * wrapper made by Routes::wrap, which gives a scripted answer or runs the handler, and counts the
 * result. Journal, scripted answers and counts are shared by workers and callers under one mutex.
 */
#include "backend/server.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>

#include "backend/deadline_server.h"
#include "backend/loopback.h"
#include "backend/routes.h"
#include "backend/secrets.h"
#include "core/logging.h"

namespace tindlewick::backend_server {
namespace {

spdlog::logger& log() {
  static auto& l = logging::logger("tindlewick_backend::server");
  return l;
}

// Compares the media type without regard to case, then looks at the next character:
// "Application/JSON; charset=utf-8" passes, "application/jsonp" does not.
bool content_type_is_json(const httplib::Request& request) {
  const std::string type = request.get_header_value("Content-Type");
  constexpr std::string_view kJson = "application/json";
  if (type.size() < kJson.size() || strncasecmp(type.c_str(), kJson.data(), kJson.size()) != 0) return false;
  return type.size() == kJson.size() || type[kJson.size()] == ';' || type[kJson.size()] == ' ';
}

// The texts of the statuses the server itself answers without a handler.
std::string_view status_text(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 408:
      return "Request timeout";
    case 413:
      return "Request body too large";
    case 414:
      return "Request target too long";
    default:
      return "Request refused";
  }
}

}  // namespace

// ---- Helpers shared by the routes ----

UnixSeconds ServerContext::now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
}

void answer_json(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void answer_error(httplib::Response& response, int status, std::string_view message) {
  answer_json(response, status, nlohmann::ordered_json{{"error", message}});
}

std::expected<nlohmann::json, Refusal> json_object_body(const httplib::Request& request) {
  if (!content_type_is_json(request))
    return std::unexpected(Refusal{415, "Content-Type must be application/json"});
  // The last argument turns exceptions off, so malformed text yields a discarded value and a 400
  // here instead of reaching the catch in wrap as a 500.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return std::unexpected(Refusal{400, "The body is not valid JSON"});
  if (!body.is_object()) return std::unexpected(Refusal{400, "The body must be a JSON object"});
  return body;
}

std::expected<std::string, Refusal> string_field(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return std::unexpected(Refusal{400, std::string("Missing field: ") + key});
  if (!it->is_string())
    return std::unexpected(Refusal{400, std::string("Field ") + key + " must be a string"});
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, Refusal> nullable_string_field(const nlohmann::json& body,
                                                                         const char* key) {
  auto it = body.find(key);
  // Absent and null are both success with an empty optional; the error side is kept for a value of
  // the wrong type.
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return std::unexpected(Refusal{400, std::string("Field ") + key + " must be a string or null"});
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<bool, Refusal> bool_field(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return std::unexpected(Refusal{400, std::string("Missing field: ") + key});
  if (!it->is_boolean())
    return std::unexpected(Refusal{400, std::string("Field ") + key + " must be a boolean"});
  return it->get<bool>();
}

// Gives nullopt both without the header and when the store finds no user, so a caller that must
// tell these apart checks the header itself.
std::optional<User> user_of(ServerContext& context, const httplib::Request& request) {
  if (!request.has_header("X-User-Token")) return std::nullopt;
  return context.store.user_for_token(request.get_header_value("X-User-Token"));
}

// ---- The route table: journal, canned answers, request ids, counting ----

struct BackendServer::Routes final : RouteTable {
  explicit Routes(BackendServer& server) : server(server) {}

  void get(const std::string& pattern, Handler handler) override {
    server.http_->Get(pattern, wrap(std::move(handler)));
  }
  void post(const std::string& pattern, Handler handler) override {
    server.http_->Post(pattern, wrap(std::move(handler)));
  }

  // The handler outlives this table: it holds the server, not the table.
  httplib::Server::Handler wrap(Handler handler) {
    return [&server = server, handler = std::move(handler)](const httplib::Request& request,
                                                            httplib::Response& response) {
      std::optional<CannedResponse> canned;
      {
        // The lock covers just the journal and the queue of scripted answers. Handlers run outside
        // it, so a slow one does not hold up other requests.
        std::lock_guard lock(server.mutex_);
        if (server.options_.record_requests) {
          RecordedRequest recorded{request.method, request.path, request.target, {}, request.body};
          for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
          server.journal_.push_back(std::move(recorded));
        }
        auto it = server.canned_.find(request.path);
        // A used-up queue stays in the map as an empty vector, so finding the path is not enough
        // before calling front().
        if (it != server.canned_.end() && !it->second.empty()) {
          canned = std::move(it->second.front());
          it->second.erase(it->second.begin());
        }
      }
      // A scripted answer skips the handler and gets no x-request-id unless its own headers carry
      // one.
      if (canned) {
        response.status = canned->status;
        for (const auto& [name, value] : canned->headers) response.set_header(name, value);
        response.set_content(canned->body, canned->content_type);
      } else {
        try {
          handler(request, response);
        } catch (const std::exception& e) {
          // The exception text goes to the log alone; the client gets a fixed message, and the
          // request is still counted below.
          log().error("[Backend] {} {} failed: {}", request.method, request.path, e.what());
          answer_error(response, 500, "Internal error");
        }
        response.set_header("x-request-id", secrets::new_request_id());
      }
      {
        // Counted once the response is filled in, which is before httplib writes it out, so a
        // waiter can wake before the client has the answer.
        std::lock_guard lock(server.mutex_);
        ++server.answered_[request.path];
      }
      // Wakes all waiters, since they may be waiting for different paths.
      server.answered_cv_.notify_all();
    };
  }

  BackendServer& server;
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Sizes are compared first because `name` need not end in NUL, and so that a mere prefix does
  // not match.
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

// Each failure returns before the listener thread exists, and the partly built server is then
// destroyed, which the destructor allows for. The host and provider URL are checked before the
// database is opened.
std::expected<std::unique_ptr<BackendServer>, std::string> BackendServer::start(ServerOptions options) {
  if (!is_loopback_host(options.host))
    return std::unexpected("refusing to listen on " + options.host +
                           ": this is a development and test server, loopback only");
  if (options.provider) {
    if (auto why = check_provider_url(options.provider->url)) return std::unexpected(*why);
  }
  std::unique_ptr<BackendServer> server(new BackendServer());
  // `options` is moved from here on; the code below reads `opts`, which refers to the server's own
  // copy.
  server->options_ = std::move(options);
  ServerOptions& opts = server->options_;
  server->clock_ = opts.clock ? opts.clock : &system_clock();
  auto store = Store::open(opts.database_path);
  if (!store) return std::unexpected(store.error());
  server->store_ = std::move(*store);
  server->store_->ensure_user(opts.test_user_email, opts.test_user_name);
  server->rewriter_ = opts.provider ? make_provider_rewriter(*opts.provider) : make_echo_rewriter();

  server->http_ = std::make_unique<DeadlineServer>(opts.request_timeout);
  httplib::Server& http = *server->http_;
  // Zero or a negative setting becomes one worker, as a pool without threads would serve nothing.
  const int threads = std::max(1, opts.worker_threads);
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  http.set_payload_max_length(opts.max_body_bytes);
  // A kept-alive connection occupies a worker while idle, so it is let go after one second.
  http.set_keep_alive_timeout(1);
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // Clearing the body lets a timed-out request fall through to the generic text below,
        // whatever was already filled in.
        if (DeadlineServer::request_timed_out()) {
          response.status = 408;
          response.body.clear();
        }
        // httplib calls this for error statuses set by handlers too; their own message must not be
        // overwritten.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        answer_error(response, response.status, status_text(response.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    // The path only: queries carry nonces.
    log().info("[Backend] {} {} {}", request.method, request.path, response.status);
  });

  // Binding comes before the context is built because origin() puts the port into the address. A
  // failed bind leaves port_ at zero or below, in either branch.
  if (opts.port == 0) {
    server->port_ = http.bind_to_any_port(opts.host);
  } else if (http.bind_to_port(opts.host, opts.port)) {
    server->port_ = opts.port;
  }
  if (server->port_ <= 0)
    return std::unexpected("cannot listen on " + opts.host + ":" + std::to_string(opts.port));

  // The context lives as long as the server: handlers capture it by reference.
  server->context_ = std::make_unique<ServerContext>(ServerContext{
      server->options_, *server->store_, *server->rewriter_, *server->clock_, server->origin()});
  Routes routes(*server);
  add_cloud_routes(routes, *server->context_);
  add_account_routes(routes, *server->context_);
  add_intake_routes(routes, *server->context_);
  add_site_routes(routes, *server->context_);

  // listen_after_bind blocks until the server is stopped, so it gets its own thread. The wait that
  // follows ensures that a stop() right after start finds the server running.
  server->listener_ = std::thread([&http] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server;
}

// stop() makes the listener return, and the join must finish before the members go, since handlers
// use the store and context by reference. After a failed start, http_ may be null and the thread
// not joinable.
BackendServer::~BackendServer() {
  if (http_) http_->stop();
  if (listener_.joinable()) listener_.join();
}

std::string BackendServer::origin() const {
  const std::string host = options_.host == "::1" ? "[::1]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_);
}

User BackendServer::test_user() {
  return store_->ensure_user(options_.test_user_email, options_.test_user_name);
}

std::string BackendServer::issue_user_token(const std::string& machine_id) {
  return store_->issue_user_token(test_user().id, machine_id, context_->now());
}

IssuedClaim BackendServer::create_claim() {
  return *store_->create_claim(test_user().id, std::nullopt, context_->now());
}

// Adds to the end of the path's queue: A with times 2 and then B gives A, A, B, after which the
// service answers again. A count of zero or less adds nothing.
void BackendServer::answer_next(const std::string& path, CannedResponse response, int times) {
  std::lock_guard lock(mutex_);
  auto& queue = canned_[path];
  for (int i = 0; i < times; ++i) queue.push_back(response);
}

std::vector<RecordedRequest> BackendServer::requests() const {
  // The journal is copied under the lock, so the caller can read the result while requests keep
  // arriving.
  std::lock_guard lock(mutex_);
  return journal_;
}

int BackendServer::answered(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // find, unlike operator[], adds no entry for a path that was never requested.
  auto it = answered_.find(path);
  return it == answered_.end() ? 0 : it->second;
}

bool BackendServer::wait_for_answered(const std::string& path, int count,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a count already reached returns at once. Counts
  // run from server start: to wait for one more request, pass answered(path) + 1, read before it
  // is sent.
  return answered_cv_.wait_for(lock, timeout, [&] {
    auto it = answered_.find(path);
    return it != answered_.end() && it->second >= count;
  });
}

}  // namespace tindlewick::backend_server
