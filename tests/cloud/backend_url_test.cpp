/*
 * Checks how a backend address is cleaned, where it is taken from, and whether it may carry
 * credentials. The cleaned form comes from normalize_backend_url, and both backend_url and
 * read_backend_address are expected to return it, made from the environment variable when that
 * holds usable text and from the built-in address otherwise. The variable belongs to the whole
 * process, so a test that depends on it sets or unsets it before reading.
 */
#include "cloud/backend_url.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/reference_backend.h"

namespace tindlewick::cloud {
namespace {

TEST(BackendUrl, DropsTrailingSlashesThenOneApiSuffix) {
  // Slashes go first and then one "/api": "/v2/api//" becomes "/v2/api" and then "/v2", while
  // "/api/api" keeps its first half. "/apis" does not end in "/api" and stays whole.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://b.example", "https://b.example"},
      {"https://b.example/", "https://b.example"},
      {"https://b.example///", "https://b.example"},
      {"https://b.example/api", "https://b.example"},
      {"https://b.example/api/", "https://b.example"},
      {"https://b.example/api/api", "https://b.example/api"},
      {"https://b.example/v2/api//", "https://b.example/v2"},
      {"https://b.example/apis", "https://b.example/apis"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [raw, base] : cases) EXPECT_EQ(normalize_backend_url(raw), base) << raw;
}

TEST(BackendUrl, TheVariableReplacesTheBuiltInAddressEvenWhenEmpty) {
  {
    test_support::ScopedBackendUrl url("http://127.0.0.1:9/api/");
    EXPECT_EQ(backend_url(), "http://127.0.0.1:9");
  }
  {
    test_support::ScopedBackendUrl url("");
    EXPECT_EQ(backend_url(), "");
  }
  {
    // The byte 0xff cannot occur in UTF-8, so this value is passed over for the built-in address,
    // unlike the empty one above, which counts as set.
    test_support::ScopedBackendUrl url("https://b.example/\xff");
    EXPECT_EQ(backend_url(), normalize_backend_url(builtin_backend_url()));
  }
  ::unsetenv(kBackendUrlVariable);
  EXPECT_EQ(backend_url(), normalize_backend_url(builtin_backend_url()));
  EXPECT_TRUE(builtin_backend_url().starts_with("https://"));
}

// What the program reads once at start: the base every area is handed and
// the variable's own text, which only the site origin looks at.
TEST(BackendUrl, TheAddressReadAtStartKeepsTheVariableAsItWasSet) {
  const struct {
    std::optional<std::string> variable;
    std::string base;
  } cases[] = {
      {"http://127.0.0.1:9/api/", "http://127.0.0.1:9"},
      {"", ""},
      {"https://b.example/\xff", normalize_backend_url(builtin_backend_url())},
      {std::nullopt, normalize_backend_url(builtin_backend_url())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    // Declared outside the branch so that a variable set for this round is still set when the
    // address is read below.
    std::optional<test_support::ScopedBackendUrl> url;
    if (c.variable)
      url.emplace(*c.variable);
    else
      ::unsetenv(kBackendUrlVariable);
    const BackendAddress address = read_backend_address();
    EXPECT_EQ(address.base, c.base);
    // The raw text is kept even where base differs from it: the first case still has its "/api/",
    // and the third its bad byte. An empty optional means the variable was not set at all, which
    // is distinct from set to "".
    EXPECT_EQ(address.override, c.variable);
  }
}

TEST(BackendUrl, OnlyHttpsOrPlainHttpToThisMachineMayCarryCredentials) {
  // Scheme and host are compared without regard to case, and a loopback host may be any 127.x.x.x
  // address, not just 127.0.0.1.
  for (const std::string ok :
       {"https://b.example", "HTTPS://b.example/x", "http://127.0.0.1:8787", "http://127.1.2.3",
        "http://localhost:1", "http://LOCALHOST/base", "http://[::1]:80"})
    EXPECT_EQ(insecure_backend_reason(ok), std::nullopt) << ok;
  for (const std::string bad :
       {"http://b.example", "http://localhost.b.example", "http://127.0.0.1@b.example", "http://128.0.0.1",
        "ftp://127.0.0.1", "https://", "", "b.example"})
    EXPECT_EQ(insecure_backend_reason(bad),
              "the backend address must use https (plain http only to a loopback host)")
        << bad;
}

}  // namespace
}  // namespace tindlewick::cloud
