#pragma once
// Inside the reference backend: what the route handlers share, and the
// helpers that read request bodies and write answers. Every JSON error answer
// is {"error": "<text>"} with a 4xx or 5xx status; a refused request stores
// nothing.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/rewriter.h"
#include "backend/server.h"
#include "backend/store.h"
#include "core/clock.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tindlewick::backend_server {

struct ServerContext {
  const ServerOptions& options;
  Store& store;
  Rewriter& rewriter;
  Clock& clock;
  std::string origin;

  UnixSeconds now() const;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class RouteTable {
 public:
  virtual ~RouteTable() = default;
  // `pattern` is a regular expression over the path (cpp-httplib's).
  virtual void get(const std::string& pattern, Handler handler) = 0;
  virtual void post(const std::string& pattern, Handler handler) = 0;
};

void add_cloud_routes(RouteTable& routes, ServerContext& context);
void add_account_routes(RouteTable& routes, ServerContext& context);
void add_intake_routes(RouteTable& routes, ServerContext& context);
void add_site_routes(RouteTable& routes, ServerContext& context);

// ---- Answers ----
void answer_json(httplib::Response& response, int status, const nlohmann::ordered_json& body);
void answer_error(httplib::Response& response, int status, std::string_view message);

// ---- Reading JSON bodies ----
// Why a body was refused: the status (400, 415) and the text.
struct Refusal {
  int status = 400;
  std::string message;
};

// The body as a JSON object: 415 unless the Content-Type is
// application/json, 400 when it is not JSON or not an object.
std::expected<nlohmann::json, Refusal> json_object_body(const httplib::Request& request);
// A member that must be a string: "Missing field: {key}", "Field {key} must be a string".
std::expected<std::string, Refusal> string_field(const nlohmann::json& body, const char* key);
// A member that may be absent or null, else a string.
std::expected<std::optional<std::string>, Refusal> nullable_string_field(const nlohmann::json& body,
                                                                         const char* key);
std::expected<bool, Refusal> bool_field(const nlohmann::json& body, const char* key);

// The user a request's X-User-Token names, if any.
std::optional<User> user_of(ServerContext& context, const httplib::Request& request);

}  // namespace tindlewick::backend_server
