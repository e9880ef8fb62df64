/*
 * Checks three text helpers against fixed inputs and exact outputs: taking the token out of a
 * claim link, building the sign-in address around a nonce, and form-encoding a value. The token
 * must come back exactly as the link spells it, without percent-decoding, while the encoders
 * escape UTF-8 byte by byte.
 */
#include "claim/claim_link.h"

#include <gtest/gtest.h>

namespace tindlewick::claim {
namespace {

// Contains `%2F` so that an extractor which decoded the token would return `/` and fail.
const std::string t = "abc123_-.%2F";

TEST(ExtractClaimToken, FindsTheTokenOfClaimLinksOnly) {
  // An empty or blank `token` is passed over for a later one, but `%20` counts as a token because
  // nothing is decoded.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"tindlewick://claim?token=" + t, t},
      {" \t\u00a0tindlewick://claim?token=" + t + "\n\u2003", t},
      {"tindlewick://CLAIM/?token=" + t, t},
      {"tindlewick://Claim//?token=" + t, t},
      {"tindlewick://claim?x=1&token=" + t, t},
      {"tindlewick://claim?token=&token=" + t, t},
      {"tindlewick://claim?token=%20&token=" + t, "%20"},
      {"tindlewick://claim?token=" + t + "#top", t + "#top"},
      {"other://claim?token=" + t, t},
      {"tindlewick://claim?token= " + t + " &x", t},
      {"tindlewick://claim?token=" + t + "://claim?token=other", t},
      {"tindlewick://claim", std::nullopt},
      {"tindlewick://claim/x?token=" + t, std::nullopt},
      {"tindlewick://?token=" + t, std::nullopt},
      {"tindlewick://claim?Token=" + t, std::nullopt},
      {"tindlewick://claim?token=", std::nullopt},
      {"tindlewick://claim?token=  &x=1", std::nullopt},
      {"claim?token=" + t, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [link, token] : cases) EXPECT_EQ(extract_claim_token(link), token) << link;
}

TEST(SigninUrl, EncodesTheNonceByteByByte) {
  EXPECT_EQ(signin_url_with_nonce("https://b.example", std::nullopt), "https://b.example/auth/desktop");
  // An empty nonce gives the same address as none.
  EXPECT_EQ(signin_url_with_nonce("https://b.example", ""), "https://b.example/auth/desktop");
  EXPECT_EQ(signin_url_with_nonce("https://b.example", "aZ09-._~ +/é"),
            "https://b.example/auth/desktop?nonce=aZ09-._~%20%2B%2F%C3%A9");
}

// Unlike `percent_encode`, this form keeps `*` and escapes `~`.
TEST(FormEncode, WritesABlankAsPlus) {
  EXPECT_EQ(form_encode("aZ09-._* ~+&=é"), "aZ09-._*+%7E%2B%26%3D%C3%A9");
  EXPECT_EQ(percent_encode("a b"), "a%20b");
}

}  // namespace
}  // namespace tindlewick::claim
