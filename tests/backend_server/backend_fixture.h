/*
 * Starts a backend for each test with a fake clock and a body limit, then points an HTTP client at
 * the origin it reports. Tests send requests through the client, and reach into the backend or
 * move the clock directly to set up state or inspect it.
 */
#pragma once
// A reference backend per test, and a plain HTTP client that speaks to it
// the way the application does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_clock.h"
#include "support/reference_backend.h"

namespace tindlewick::backend_server::testing_support {

using nlohmann::json;

class BackendTest : public ::testing::Test {
 protected:
  explicit BackendTest(std::size_t max_body_bytes = 64 * 1024)
      : backend([this, max_body_bytes](ServerOptions& options) {
          options.clock = &clock;
          options.max_body_bytes = max_body_bytes;
        }),
        client(backend.origin()) {}

  httplib::Result post_json(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    return client.Post(path, headers, body, "application/json");
  }
  httplib::Result post_json(const std::string& path, const json& body, httplib::Headers headers = {}) {
    return post_json(path, body.dump(), std::move(headers));
  }
  httplib::Headers with_token(const std::string& token) { return {{"X-User-Token", token}}; }

  // The {"error": ...} text of an answer.
  static std::string error_of(const httplib::Result& result) {
    // With exceptions turned off, a body that is not JSON comes back as a discarded value, so a
    // test sees the placeholder text instead of a parse error.
    auto body = json::parse(result->body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("error")) return "<no error member>";
    return body["error"].get<std::string>();
  }

  // Declaration order matters: the backend holds a pointer to the clock and the client needs the
  // backend's origin. Destruction runs in reverse, so the clock outlives the backend.
  test_support::FakeClock clock;
  test_support::ReferenceBackend backend;
  httplib::Client client;
};

}  // namespace tindlewick::backend_server::testing_support
