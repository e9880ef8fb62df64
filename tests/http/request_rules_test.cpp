// The rules every client applies before a request leaves the machine: which
// hosts plain http may reach, and which header names and values may be sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/request_check.h"
#include "http/url_policy.h"

namespace tindlewick::http {
namespace {

TEST(UrlPolicyTest, HttpsAnywherePlainHttpOnlyToLoopback) {
  struct Case {
    std::string scheme;
    std::string host;
    bool allowed;
  } cases[] = {
      {"https", "huggingface.co", true},
      {"https", "10.0.0.1", true},
      {"http", "127.0.0.1", true},
      {"http", "127.8.9.10", true},
      {"http", "localhost", true},
      {"http", "[::1]", true},
      {"http", "::1", true},
      {"http", "10.0.0.1", false},
      {"http", "127.0.0.1.example.com", false},
      {"http", "127.example", false},
      {"http", "127.0.0.1.2", false},
      {"http", "127.0.0.256", false},
      {"http", "127..0.1", false},
      {"http", "localhost.example", false},
      {"http", "128.0.0.1", false},
      {"http", "[::2]", false},
      {"ftp", "127.0.0.1", false},
      {"file", "", false},
      {"", "127.0.0.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_allowed_target(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
}

// The one check of every address the program sends to or opens: the same
// answer for the real client, the fake and the backend's sign-in page.
TEST(UrlPolicyTest, CheckUrlJudgesTheHostLibcurlWouldDial) {
  const std::string kInvalid = "Refused to connect to an address that is not a valid URL";
  struct Case {
    std::string url;
    // Empty: allowed.
    std::string refusal;
  } cases[] = {
      {"https://api.openai.com/v1/chat/completions", ""},
      {"HTTPS://B.example/x?q=1", ""},
      {"https://10.0.0.1:8443", ""},
      {"http://127.0.0.1:8787/api/process", ""},
      {"http://127.1.2.3", ""},
      {"http://localhost:1/", ""},
      {"http://LOCALHOST/base", ""},
      {"http://[::1]:80/x", ""},
      {"http://user:pw@127.0.0.1/x", ""},
      {"http://b.example/api?token=secret",
       "Refused to connect to http://b.example (only https addresses are allowed)"},
      {"http://127.0.0.1@b.example/",
       "Refused to connect to http://b.example (only https addresses are allowed)"},
      {"http://localhost.b.example",
       "Refused to connect to http://localhost.b.example (only https addresses are allowed)"},
      {"http://127.0.0.1.b.example",
       "Refused to connect to http://127.0.0.1.b.example (only https addresses are allowed)"},
      {"http://128.0.0.1", "Refused to connect to http://128.0.0.1 (only https addresses are allowed)"},
      {"http://[::2]/", "Refused to connect to http://[::2] (only https addresses are allowed)"},
      {"ftp://127.0.0.1/model.bin",
       "Refused to connect to ftp://127.0.0.1 (only https addresses are allowed)"},
      {"https://", kInvalid},
      {"b.example", kInvalid},
      {"", kInvalid},
      {"not a url", kInvalid},
  };
  for (const auto& c : cases) {
    const auto error = check_url(c.url);
    if (c.refusal.empty()) {
      EXPECT_FALSE(error.has_value()) << c.url << ": " << error->text;
      continue;
    }
    ASSERT_TRUE(error.has_value()) << c.url;
    EXPECT_EQ(error->kind, Error::Kind::UrlRefused) << c.url;
    EXPECT_EQ(error->text, c.refusal) << c.url;
    EXPECT_EQ(error->url, c.url);
    // Neither the path nor the query, which may hold a token, is quoted.
    EXPECT_EQ(error->text.find("secret"), std::string::npos);
  }
}

TEST(UrlPolicyTest, OriginIsSchemeHostAndANamedPort) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://tindlewick.app", "https://tindlewick.app"},
      {"https://tindlewick.app/api/changelog?type=desktop", "https://tindlewick.app"},
      {"HTTP://LocalHost:8787/api/", "http://localhost:8787"},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"https://example.com:443/x", "https://example.com:443"},
      {"http://[::1]:9/", "http://[::1]:9"},
      {"https://user:secret@example.com/", "https://example.com"},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

// A hop of a request: plain http to this machine only when the request
// began on this machine; everything else as check_url judges it.
TEST(UrlPolicyTest, PlainHttpToThisMachineOnlyForARequestThatBeganHere) {
  const std::string kFromAfar = " (a redirect from another machine may lead only to https)";
  struct Case {
    std::string started_at;
    std::string url;
    // Empty: allowed.
    std::string refusal;
  } cases[] = {
      {"http://127.0.0.1:8787/a", "http://127.0.0.1:8787/b", ""},
      {"http://127.0.0.1:8787/a", "http://localhost:9/b", ""},
      {"https://LOCALHOST/a", "http://[::1]/b", ""},
      {"https://feed.example/a", "https://cdn.example/b", ""},
      {"https://feed.example/a", "https://127.0.0.1/b", ""},
      {"https://feed.example/a", "http://127.0.0.1:8787/admin",
       "Refused to connect to http://127.0.0.1" + kFromAfar},
      {"https://feed.example/a", "http://LOCALHOST/b", "Refused to connect to http://localhost" + kFromAfar},
      {"https://feed.example/a", "http://[::1]:631/", "Refused to connect to http://[::1]" + kFromAfar},
      {"https://127.0.0.1.feed.example/a", "http://127.0.0.1/b",
       "Refused to connect to http://127.0.0.1" + kFromAfar},
      {"http://127.0.0.1@feed.example/a", "http://127.0.0.1/b",
       "Refused to connect to http://127.0.0.1" + kFromAfar},
      {"not a url", "http://127.0.0.1/b", "Refused to connect to http://127.0.0.1" + kFromAfar},
      {"http://127.0.0.1/a", "http://feed.example/b",
       "Refused to connect to http://feed.example (only https addresses are allowed)"},
      {"http://127.0.0.1/a", "ftp://127.0.0.1/b",
       "Refused to connect to ftp://127.0.0.1 (only https addresses are allowed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started_at + " -> " + c.url);
    const auto error = check_hop(c.started_at, c.url);
    if (c.refusal.empty()) {
      EXPECT_FALSE(error.has_value()) << error->text;
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, Error::Kind::UrlRefused);
    EXPECT_EQ(error->text, c.refusal);
    EXPECT_EQ(error->url, c.url);
  }
}

TEST(RequestCheckTest, PrintableAsciiIsTabAndBlankToTilde) {
  for (std::string value : {"", "Bearer sk-abc", "a\tb", " padded ", "~!@#$%^&*()", "cf-ray 8a1b2c"})
    EXPECT_TRUE(is_printable_ascii(value)) << value;
  for (const std::string& value : {std::string("caf\xC3\xA9"), std::string("a\r\nX: 1"), std::string("a\x7f"),
                                   std::string("\x80"), std::string("a\0b", 3), std::string("\x1f")})
    EXPECT_FALSE(is_printable_ascii(value)) << value;
}

TEST(RequestCheckTest, HeaderNamesAreTokensAndValuesCarryNoControlCharacters) {
  for (std::string name : {"Authorization", "X-Request-Id", "anthropic-version", "x_y.z~1!#$%&'*+^`|"}) {
    EXPECT_TRUE(is_valid_header_name(name)) << name;
  }
  for (const std::string& name :
       {std::string(), std::string("Bad Name"), std::string("X:Y"), std::string("X\r\nY"),
        std::string("Caf\xC3\xA9"), std::string("A\0B", 3)}) {
    EXPECT_FALSE(is_valid_header_name(name)) << name;
  }
  for (std::string value : {"", "Bearer sk-abc", "a\tb", " padded ", "caf\xC3\xA9", "~!@#$%^&*()"}) {
    EXPECT_TRUE(is_valid_header_value(value)) << value;
  }
  for (const std::string& value : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\rb"),
                                   std::string("a\x7f"), std::string("\x1b[31m"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_valid_header_value(value));
  }
}

TEST(RequestCheckTest, TheErrorNamesTheHeaderButNeverQuotesItsValue) {
  Request request{.url = "https://api.example/v1",
                  .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-secret\n"}}};
  const auto error = check_request_headers(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, Error::Kind::InvalidRequest);
  EXPECT_EQ(error->text, "Invalid value for header Authorization");

  request.headers = {{"X-Evil\r\nInjected", "1"}};
  ASSERT_TRUE(check_request_headers(request).has_value());
  EXPECT_EQ(check_request_headers(request)->text, "Invalid header name");

  request.headers = {{"Authorization", "Bearer sk-fine"}, {"X-Request-Id", "r-1"}};
  EXPECT_FALSE(check_request_headers(request).has_value());
}

}  // namespace
}  // namespace tindlewick::http
