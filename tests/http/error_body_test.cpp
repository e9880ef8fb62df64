// How a reply's error body may be quoted in an error text (and so in events,
// logs and telemetry): key shapes and the caller's secret masked, the length
// bounded without splitting a character.
#include "http/error_body.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tindlewick::http {
namespace {

TEST(QuotedErrorBodies, MaskKeyShapesAndTheKeyAndStayBounded) {
  const std::vector<std::pair<std::string, std::string>> masked = {
      {R"({"error":{"message":"Incorrect API key provided: sk-proj-abc1*********************xyz9."}})",
       R"({"error":{"message":"Incorrect API key provided: sk-***."}})"},
      {"key sk-ant-api03-AbC_dEf-123 rejected", "key sk-ant-*** rejected"},
      {"sk-abc at the start and \"sk-def\" quoted", "sk-*** at the start and \"sk-***\" quoted"},
      {"risk-free and desk-top stay", "risk-free and desk-top stay"},
      {"a bare sk- prefix stays", "a bare sk- prefix stays"},
      {"no key here", "no key here"},
  };
  for (const auto& [body, expected] : masked) EXPECT_EQ(quote_error_body(body), expected) << body;

  EXPECT_EQ(quote_error_body("bad key plainkey-12345 given twice: plainkey-12345", "plainkey-12345"),
            "bad key *** given twice: ***");
  EXPECT_EQ(quote_error_body("short abc stays", "abc"), "short abc stays");

  const std::string exact(kQuotedBodyLimit, 'a');
  EXPECT_EQ(quote_error_body(exact), exact);
  EXPECT_EQ(quote_error_body(exact + "b"), exact + "\xE2\x80\xA6");
  // A cut never splits a character: the 3-byte euro sign straddling the limit
  // is dropped whole.
  const std::string straddling = std::string(kQuotedBodyLimit - 1, 'a') + "\xE2\x82\xAC" + "tail";
  EXPECT_EQ(quote_error_body(straddling), std::string(kQuotedBodyLimit - 1, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(quote_error_body(std::string(8 << 20, 'z')).size(), kQuotedBodyLimit + 3);
}

}  // namespace
}  // namespace tindlewick::http
