// Every JSON path of the service refuses bad input with a clear 4xx and
// stores nothing: not JSON, not an object, the wrong Content-Type, a missing
// or ill-typed member, a body over the size limit.

#include "backend_fixture.h"

namespace tindlewick::backend_server::testing_support {
namespace {

// Sends the same set of bad requests to each path in a table and checks the status and the exact
// error message of every answer. A table row holds a body with the right members, and most bad
// requests are made from a copy of it with one thing changed, so the refusal can be traced to that
// change. The store's row counts are taken before the first request and compared after the last. A
// further JSON path is covered by adding a row to the table.
struct JsonPath {
  std::string path;
  json good_body;
  // Members whose absence or wrong type is refused, with the type's word.
  std::vector<std::pair<std::string, std::string>> required;
  // Set for /api/process alone; its requests then carry an issued token, so that the body is what
  // gets judged.
  bool needs_token = false;
};

// Members that may be null, such as details or stack_trace, stand in the good body but not in the
// required list. The token of /api/claim is left out of the list too, so its absence is not tested
// here.
std::vector<JsonPath> json_paths() {
  return {
      {"/api/process",
       json{{"language", "en"}, {"mode", "ticket"}, {"model", ""}, {"provider", ""}, {"text", "hi"}},
       {{"language", "a string"},
        {"mode", "a string"},
        {"model", "a string"},
        {"provider", "a string"},
        {"text", "a string"}},
       true},
      {"/api/beta-feedback",
       json{{"category", "bug"}, {"description", "d"}, {"email", "a@b.c"}, {"name", "n"}, {"subject", "s"}},
       {{"category", "a string"},
        {"description", "a string"},
        {"email", "a string"},
        {"name", "a string"},
        {"subject", "a string"}}},
      {"/api/claim", json{{"machine_id", "m"}, {"token", "t"}}, {{"machine_id", "a string"}}},
      {"/api/telemetry",
       json{{"session_id", "1-2"},
            {"app_version", "0.6.17"},
            {"os_info", "linux"},
            {"step", "s"},
            {"status", "completed"},
            {"details", nullptr}},
       {{"session_id", "a string"},
        {"app_version", "a string"},
        {"os_info", "a string"},
        {"step", "a string"},
        {"status", "a string"}}},
      {"/api/crashes",
       json{{"app_version", "0.6.17"},
            {"os_info", "linux"},
            {"gpu_enabled", true},
            {"gpu_backend", nullptr},
            {"error_type", "panic"},
            {"error_message", "m"},
            {"stack_trace", nullptr},
            {"context_json", nullptr}},
       {{"app_version", "a string"},
        {"os_info", "a string"},
        {"gpu_enabled", "a boolean"},
        {"error_type", "a string"},
        {"error_message", "a string"}}},
  };
}

class RefusedInput : public BackendTest {};

TEST_F(RefusedInput, EveryJsonPathRefusesBadBodiesWithAClear4xxAndStoresNothing) {
  const auto token = backend->issue_user_token();
  // Counted after the token is issued, so that a row made by issuing it cannot look like one
  // stored by a refused request.
  const auto before = backend->store().row_counts();
  for (const auto& p : json_paths()) {
    httplib::Headers headers;
    if (p.needs_token) headers = with_token(token);
    auto expect = [&](const httplib::Result& reply, int status, const std::string& message,
                      const std::string& what) {
      // Inside a lambda this leaves just the lambda, so a request without a reply is reported and
      // the remaining checks still run.
      ASSERT_TRUE(reply) << p.path << " " << what;
      EXPECT_EQ(reply->status, status) << p.path << " " << what;
      EXPECT_EQ(error_of(reply), message) << p.path << " " << what;
    };
    // Given as a string, the text goes out as it stands; a json value could not hold a body that
    // is cut off.
    expect(post_json(p.path, std::string("{\"text\": "), headers), 400, "The body is not valid JSON",
           "cut off");
    expect(post_json(p.path, std::string("[1, 2]"), headers), 400, "The body must be a JSON object", "array");
    expect(client.Post(p.path, headers, p.good_body.dump(), "text/plain"), 415,
           "Content-Type must be application/json", "text/plain");
    for (const auto& [key, type] : p.required) {
      json missing = p.good_body;
      missing.erase(key);
      expect(post_json(p.path, missing, headers), 400, "Missing field: " + key, "without " + key);
      json wrong = p.good_body;
      // Each wrong value has a type the member does not accept: the text "yes" for a boolean, the
      // number 42 for a string.
      wrong[key] = type == "a boolean" ? json("yes") : json(42);
      const std::string word = type == "a boolean" ? "a boolean" : "a string";
      expect(post_json(p.path, wrong, headers), 400, "Field " + key + " must be " + word, "ill-typed " + key);
    }
    json oversized = p.good_body;
    // The padding alone is 66560 characters, in a body that is otherwise good and still valid
    // JSON, so its size is the reason for the 413.
    oversized["padding"] = std::string(65 * 1024, 'x');
    expect(post_json(p.path, oversized, headers), 413, "Request body too large", "oversized");
  }
  // Compared once for all paths, so a difference shows that something was stored but not which
  // path did it.
  EXPECT_EQ(backend->store().row_counts(), before);
}

TEST_F(RefusedInput, UnknownPathsAnswer404InJson) {
  auto reply = client.Get("/api/nothing-here");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(error_of(reply), "Not found");
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
