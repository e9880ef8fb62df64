// The backend's records as the client reads them and as the web side
// receives them. Every member holds a value of its own, so that a key bound
// to the wrong member shows.

#include "cloud/records.h"

#include <gtest/gtest.h>

#include <string>

namespace tindlewick::cloud {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The expected texts fix the order of the keys as well as their names. This works because
// ordered_json keeps the order of insertion, where plain json would sort the keys.
TEST(CloudRecords, WriteEveryKeyInDeclaredOrder) {
  // The records turn into ordered_json while the table is built. The second feedback row shows
  // that an empty optional is written as null and not left out.
  const struct {
    ordered_json written;
    const char* wire;
  } cases[] = {
      {Mode{"m-1", "Name", "Desc", "Prompt", "prov", "mdl", true},
       R"({"id":"m-1","name":"Name","description":"Desc","system_prompt":"Prompt","provider":"prov",)"
       R"("model":"mdl","is_builtin":true})"},
      {BetaFeedbackResponse{true, -42, "why"}, R"({"success":true,"id":-42,"error":"why"})"},
      {BetaFeedbackResponse{false, std::nullopt, std::nullopt},
       R"({"success":false,"id":null,"error":null})"},
      {ProcessResponse{"Hi.", "clean", "anthropic", "claude", 1, 2, 3},
       R"({"processed_text":"Hi.","mode":"clean","provider":"anthropic","model":"claude","tokens_used":1,)"
       R"("input_tokens":2,"output_tokens":3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written.dump(), c.wire);
}

TEST(CloudRecords, ReadEachKeyIntoItsOwnMember) {
  // The keys come in another order than the members and with an unknown "extra", so the reader has
  // to match by name and pass over what it does not know. json::parse keeps no note of repeated
  // keys, which is why an empty set of duplicates is handed in.
  const auto process = read_process_response(
      json::parse(
          R"({"output_tokens":3,"model":"claude","input_tokens":2,"tokens_used":1,"provider":"anthropic",)"
          R"("mode":"clean","processed_text":"Hi.","extra":[1]})"),
      json_read::DuplicateKeys::none());
  // Ends the test on an error, since the next line dereferences the result and that is undefined
  // without a value.
  ASSERT_TRUE(process) << process.error();
  EXPECT_EQ(*process, (ProcessResponse{"Hi.", "clean", "anthropic", "claude", 1, 2, 3}));

  // The second mode is an array instead of an object. Its values are taken by position in declared
  // order, so "m-2" is the id and the closing false is is_builtin.
  const auto modes =
      read_modes(json::parse(R"([{"is_builtin":true,"model":"mdl","provider":"prov",)"
                             R"("system_prompt":"Prompt","description":"Desc","name":"Name","id":"m-1"},)"
                             R"(["m-2","N","D","P","pv","md",false]])"),
                 json_read::DuplicateKeys::none());
  ASSERT_TRUE(modes) << modes.error();
  EXPECT_EQ(*modes, (std::vector<Mode>{{"m-1", "Name", "Desc", "Prompt", "prov", "mdl", true},
                                       {"m-2", "N", "D", "P", "pv", "md", false}}));

  const auto feedback = read_beta_feedback_response(json::parse(R"({"error":"why","id":-42,"success":true})"),
                                                    json_read::DuplicateKeys::none());
  ASSERT_TRUE(feedback) << feedback.error();
  EXPECT_EQ(*feedback, (BetaFeedbackResponse{true, -42, "why"}));
}

TEST(CloudRecords, RefuseWhatTheRecordsDoNotAllowWithTheReaderMessages) {
  // Goes through parse_document because a parsed value holds just one entry for a repeated key;
  // the "mode" row below can be refused only with the duplicates noted during parsing. The
  // document is dereferenced without a check, so the texts given here must be valid JSON.
  const auto process = [](const char* text) {
    auto document = json_read::parse_document(text);
    auto read = read_process_response(document->value, document->duplicates);
    return read ? std::string("ok") : read.error();
  };
  const auto modes = [](const char* text) {
    auto document = json_read::parse_document(text);
    auto read = read_modes(document->value, document->duplicates);
    return read ? std::string("ok") : read.error();
  };
  const auto feedback = [](const char* text) {
    auto document = json_read::parse_document(text);
    auto read = read_beta_feedback_response(document->value, document->duplicates);
    return read ? std::string("ok") : read.error();
  };
  // The first row leaves out all three token counts and still reads, but a count that is given has
  // to fit its type, so -1 is refused. Nothing is converted to make it fit either: 1 does not pass
  // for true, and 1.5 is not cut down to 1. An error inside a list is the element's own message,
  // without its position.
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
      {process(R"({"processed_text":"a","mode":"m","provider":"p","model":"x"})"), "ok"},
      {process(R"({"processed_text":"a","mode":"m","provider":"p"})"), "missing field `model`"},
      {process(R"({"processed_text":"a","mode":"m","provider":"p","model":"x","tokens_used":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {process(R"({"processed_text":"a","mode":"m","mode":"n","provider":"p","model":"x"})"),
       "duplicate field `mode`"},
      {process(R"("a")"), R"(invalid type: string "a", expected struct ProcessResponse)"},
      {modes(R"({})"), "invalid type: map, expected a sequence"},
      {modes(R"([{"id":"a","name":"b","description":"c","system_prompt":"d","provider":"e","model":"f"}])"),
       "missing field `is_builtin`"},
      {modes(R"([["a","b","c","d","e","f",1]])"), "invalid type: integer `1`, expected a boolean"},
      {feedback(R"({"id":1})"), "missing field `success`"},
      {feedback(R"({"success":true,"id":1.5})"), "invalid type: floating point `1.5`, expected i64"},
  };
  // A successful read yields "ok", so a row that expects an error also fails when the text is
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace tindlewick::cloud
