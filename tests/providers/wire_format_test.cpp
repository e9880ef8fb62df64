// The bytes that go to the providers and what is read back from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/body_text.h"
#include "providers/process_response.h"
#include "providers/reply_records.h"
#include "providers/request_bodies.h"
#include "providers/status_text.h"

namespace tindlewick::providers {
namespace {

// Whole strings are compared, so key order and spacing count: messages, model, temperature. The
// system prompt travels as the first message to OpenAI but under a top-level key of its own to
// Anthropic.
TEST(RequestBodies, AreCompactWithSortedKeysAndEscapedTexts) {
  EXPECT_EQ(
      openai_request_body("Be brief.", "hello world"),
      R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"hello world","role":"user"}],)"
      R"("model":"gpt-4o-mini","temperature":0.3})");
  EXPECT_EQ(
      anthropic_request_body("Be brief.", "hello world"),
      R"({"max_tokens":8192,"messages":[{"content":"hello world","role":"user"}],"model":"claude-sonnet-5",)"
      R"("system":"Be brief.","thinking":{"type":"disabled"}})");

  // Quotes, backslashes, control characters and non-ASCII text as JSON
  // escapes them; bytes that are not UTF-8 become U+FFFD.
  const std::string tricky = "say \"hi\"\\\n\t\x01 caf\xC3\xA9 \xE2\x80\x94 \xFF!";
  EXPECT_EQ(
      openai_request_body("", tricky),
      "{\"messages\":[{\"content\":\"\",\"role\":\"system\"},{\"content\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001 "
      "caf\xC3\xA9 \xE2\x80\x94 \xEF\xBF\xBD!\",\"role\":\"user\"}],\"model\":\"gpt-4o-mini\","
      "\"temperature\":0.3}");
}

// Needs ordered_json, which writes keys in the order they were added. The default nlohmann::json
// sorts them and would begin with input_tokens.
TEST(ProcessResponseJson, KeepsDeclaredOrderAndWritesMissingCountsAsNull) {
  ProcessResponse full{"Hi.", "clean-up", "anthropic", "claude-x", 150, 120, 30, 150};
  EXPECT_EQ(nlohmann::ordered_json(full).dump(),
            R"({"processed_text":"Hi.","mode":"clean-up","provider":"anthropic","model":"claude-x",)"
            R"("tokens_used":150,"input_tokens":120,"output_tokens":30,"total_tokens":150})");
  // An absent count keeps its key and is written as null, so a reader finds the same eight keys in
  // both forms.
  ProcessResponse bare{"", "ticket", "openai", "gpt", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(nlohmann::ordered_json(bare).dump(),
            R"({"processed_text":"","mode":"ticket","provider":"openai","model":"gpt",)"
            R"("tokens_used":null,"input_tokens":null,"output_tokens":null,"total_tokens":null})");
}

// Unknown keys such as id, index and extra are skipped at each level. The second choice has an
// empty message and no finish_reason, which is accepted: its content reads as nullopt.
TEST(OpenAiReply, ReadsTheFieldsItNeedsAndIgnoresTheRest) {
  auto full = parse_openai_response(
      R"({"id":"x","model":"gpt-4o-mini-2024","choices":[{"index":0,"message":{"role":"assistant","content":"Hi"},)"
      R"("finish_reason":"stop"},{"message":{}}],"usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15,)"
      R"("extra":{}}})");
  // Ends the test on a refused reply, since the lines below reach into the value.
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->model, "gpt-4o-mini-2024");
  ASSERT_EQ(full->choices.size(), 2u);
  EXPECT_EQ(full->choices[0].content, "Hi");
  EXPECT_EQ(full->choices[0].finish_reason, "stop");
  EXPECT_EQ(full->choices[1].content, std::nullopt);
  ASSERT_TRUE(full->usage.has_value());
  EXPECT_EQ(full->usage->total_tokens, 15u);

  // An explicit null reads the same as a missing key, for content as well as for usage.
  auto bare =
      parse_openai_response(R"({"model":"m","choices":[{"message":{"content":null},"finish_reason":null}],)"
                            R"("usage":null})");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->choices[0].content, std::nullopt);
  EXPECT_EQ(bare->usage.has_value(), false);
}

// Each row pairs a body with a fragment that its error text must contain; the rest of the message
// is left open.
TEST(ProviderReplies, RefuseWhatDoesNotFitTheRecords) {
  // A key may be optional while its parts are not: usage can be left out, but once present it
  // needs total_tokens. Counts must fit 32 unsigned bits, so -1 is refused, and so is 4294967296,
  // one more than the largest value, 4294967295.
  const std::vector<std::pair<std::string, std::string>> openai = {
      {R"({"choices":[]})", "missing field `model`"},
      {R"({"model":"m"})", "missing field `choices`"},
      {R"({"model":"m","choices":[{}]})", "missing field `message`"},
      {R"({"model":"m","choices":[{"message":{"content":5}}]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"model":"m","choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1}})",
       "missing field `total_tokens`"},
      {R"({"model":"m","choices":[],"usage":{"prompt_tokens":-1,"completion_tokens":1,"total_tokens":1}})",
       "u32"},
      {R"({"model":"m","choices":[],"usage":{"prompt_tokens":4294967296,"completion_tokens":1,"total_tokens":1}})",
       "u32"},
      {R"({"model":"m","model":"n","choices":[]})", "duplicate field `model`"},
      {"<html>Bad gateway</html>", "syntax error"},
      {"", "syntax error"},
  };
  for (const auto& [body, message] : openai) {
    auto read = parse_openai_response(body);
    // An accepted body ends the test here, because error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(read.has_value()) << body;
    EXPECT_NE(read.error().find(message), std::string::npos) << body << " -> " << read.error();
  }

  // Each content block must carry its type even when it has text, and stop_reason may be absent
  // but not a number.
  const std::vector<std::pair<std::string, std::string>> anthropic = {
      {R"({"content":[]})", "missing field `model`"},
      {R"({"model":"m"})", "missing field `content`"},
      {R"({"model":"m","content":[{"text":"x"}]})", "missing field `type`"},
      {R"({"model":"m","content":[],"usage":{"input_tokens":1}})", "missing field `output_tokens`"},
      {R"({"model":"m","content":[],"stop_reason":7})", "expected a string"},
  };
  for (const auto& [body, message] : anthropic) {
    auto read = parse_anthropic_response(body);
    ASSERT_FALSE(read.has_value()) << body;
    EXPECT_NE(read.error().find(message), std::string::npos) << body << " -> " << read.error();
  }
  // A block of another type is kept in the list, and its unknown key is ignored. The text block
  // therefore sits at index 1, and its null text reads as nullopt.
  auto ok = parse_anthropic_response(
      R"({"model":"claude","content":[{"type":"thinking","thinking":"..."},{"type":"text","text":null}],)"
      R"("usage":{"input_tokens":120,"output_tokens":30},"stop_reason":"end_turn"})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  ASSERT_EQ(ok->content.size(), 2u);
  EXPECT_EQ(ok->content[1].type, "text");
  EXPECT_EQ(ok->content[1].text, std::nullopt);
  EXPECT_EQ(ok->stop_reason, "end_turn");
}

// Without a charset, or with an unknown one, the body is read as UTF-8. Whatever the charset, the
// result must be valid UTF-8.
TEST(ReplyBodies, AreDecodedByTheirCharsetIntoValidUtf8) {
  struct Case {
    std::string body;
    std::optional<std::string> content_type;
    std::string text;
  };
  // Byte E9 in Latin-1 becomes the two bytes C3 A9. The parameter is found in any letter case,
  // quoted or not, and with another parameter after it. In the "bad" row FF and C3 each give a
  // U+FFFD of their own: C3 opens a two-byte sequence, but a blank follows.
  const std::vector<Case> cases = {
      {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
      {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain;charset=\"latin1\"; format=flowed", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "application/json; Charset=UTF-8", "caf\xC3\xA9"},
      {"bad \xFF\xC3 end", "application/json", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"caf\xC3\xA9", "text/plain; charset=no-such-charset", "caf\xC3\xA9"},
      {"\x93quoted\x94", "text/plain; charset=windows-1252", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type.value_or("(none)");
}

TEST(StatusText, GivesTheCodeWithItsStandardReasonPhrase) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(200), "200 OK");
  // 529 has no standard reason phrase, so the code stands alone, with no trailing blank.
  EXPECT_EQ(status_text(529), "529");
}

}  // namespace
}  // namespace tindlewick::providers
