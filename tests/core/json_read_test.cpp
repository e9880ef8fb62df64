/*
 * Checks the path from raw text to typed values. parse_document accepts or refuses a text and
 * notes repeated keys, small readers turn parsed values into C++ values, and read_record applies a
 * list of fields with their help. A record reader needs the duplicates of the very document its
 * value came from, because the value keeps just the last of several equal keys. Failures are
 * returned as text and compared to the letter, so any change of wording shows here.
 */
#include "core/json_read.h"

#include <gtest/gtest.h>

namespace tindlewick::json_read {
namespace {

// Uses the library's own parser, which reports no repeated keys; tests that need those call
// parse_document instead.
json parse(std::string_view text) { return json::parse(text); }

TEST(JsonRead, DescribesEachKindOfValue) {
  // How a number was written and whether it fits decide its kind. 18446744073709551615 still fits
  // 64 bits and is an integer, while one more becomes a floating point number. A whole floating
  // point number keeps its ".0", and very small or large ones use an exponent: 0.0001 is written
  // out, but 0.000001 is 1e-6. In strings, control, invisible and combining characters are shown
  // as escapes, so that they can be seen in a message, while visible letters of other scripts stay
  // as they are.
  const struct {
    const char* json_text;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"1e3", "floating point `1000.0`"},
      {"0.0001", "floating point `0.0001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1e300", "floating point `1e300`"},
      {"-2.5e20", "floating point `-2.5e20`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("tinyEn")", R"(string "tinyEn")"},
      {R"("say \"hi\"\n\ttab\\")", R"(string "say \"hi\"\n\ttab\\")"},
      {R"("it's")", R"(string "it's")"},
      {R"("\u0000\u0007\u007f")", R"(string "\0\u{7}\u{7f}")"},
      {R"("a\u00a0b\u200bc\u2028")", R"(string "a\u{a0}b\u{200b}c\u{2028}")"},
      {R"("e\u0301")", R"(string "e\u{301}")"},
      {R"("日本語 ✓")", R"(string "日本語 ✓")"},
      {"[1,2]", "sequence"},
      {"[]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse(c.json_text)), c.description) << c.json_text;
  }
}

TEST(JsonRead, MessagesHaveTheirExactWording) {
  // The number of names decides the wording: one stands alone, two are joined by "or", and three
  // or more follow "one of" with commas. An empty list has a sentence of its own, checked in the
  // last row.
  const std::string_view one[] = {"TdtV3Int8"};
  const std::string_view two[] = {"Whisper", "Parakeet"};
  const std::string_view three[] = {"A", "B", "C"};
  const struct {
    std::string message;
    const char* expected;
  } cases[] = {
      {invalid_type(parse("5"), "a string"), "invalid type: integer `5`, expected a string"},
      {invalid_value(parse("-1"), "u32"), "invalid value: integer `-1`, expected u32"},
      {invalid_length(1, "struct X with 2 elements"), "invalid length 1, expected struct X with 2 elements"},
      {missing_field("to"), "missing field `to`"},
      {duplicate_field("from"), "duplicate field `from`"},
      {unknown_variant("x", one), "unknown variant `x`, expected `TdtV3Int8`"},
      {unknown_variant("parakeet", two), "unknown variant `parakeet`, expected `Whisper` or `Parakeet`"},
      {unknown_variant("", three), "unknown variant ``, expected one of `A`, `B`, `C`"},
      {expected_one_of({}), "there are no variants"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(JsonRead, PrimitiveReadersAcceptTheirTypeAndNameTheExpectation) {
  EXPECT_EQ(read_bool(parse("true")).value(), true);
  EXPECT_EQ(read_string(parse(R"("x")")).value(), "x");
  // The largest value that fits. One more, 4294967296, is among the refusals below.
  EXPECT_EQ(read_u32(parse("4294967295")).value(), 4294967295u);
  EXPECT_EQ(read_u32(parse("0")).value(), 0u);
  EXPECT_EQ(read_i64(parse("-9223372036854775808")).value(), INT64_MIN);
  EXPECT_EQ(read_i32(parse("-5")).value(), -5);
  EXPECT_EQ(read_u64(parse("18446744073709551615")).value(), UINT64_MAX);
  // A whole number is accepted where a floating point one is wanted. The reverse does not hold:
  // read_u32 refuses 1.0.
  EXPECT_DOUBLE_EQ(read_f64(parse("3")).value(), 3.0);
  EXPECT_DOUBLE_EQ(read_f64(parse("-0.25")).value(), -0.25);

  // The two openings mean different things. "invalid value" is for an integer outside the range of
  // the type, as with -1 for u32; "invalid type" is for another kind of value. 1e3 falls under the
  // second although it equals 1000, because it was parsed as floating point.
  const struct {
    std::string message;
    const char* expected;
  } cases[] = {
      {read_bool(parse(R"("true")")).error(), R"(invalid type: string "true", expected a boolean)"},
      {read_bool(parse("1")).error(), "invalid type: integer `1`, expected a boolean"},
      {read_string(parse("null")).error(), "invalid type: null, expected a string"},
      {read_string(parse("[]")).error(), "invalid type: sequence, expected a string"},
      {read_string(parse("{}")).error(), "invalid type: map, expected a string"},
      {read_u32(parse("-1")).error(), "invalid value: integer `-1`, expected u32"},
      {read_u32(parse("4294967296")).error(), "invalid value: integer `4294967296`, expected u32"},
      {read_u32(parse("1.5")).error(), "invalid type: floating point `1.5`, expected u32"},
      {read_u32(parse("1e3")).error(), "invalid type: floating point `1000.0`, expected u32"},
      {read_u32(parse("1.0")).error(), "invalid type: floating point `1.0`, expected u32"},
      {read_u32(parse("true")).error(), "invalid type: boolean `true`, expected u32"},
      {read_i32(parse("2147483648")).error(), "invalid value: integer `2147483648`, expected i32"},
      {read_i64(parse("9223372036854775808")).error(),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {read_u64(parse("-1")).error(), "invalid value: integer `-1`, expected u64"},
      {read_f64(parse(R"("1")")).error(), R"(invalid type: string "1", expected f64)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(JsonRead, OptionalsSequencesAndMapsWrapTheirElementReader) {
  // Null gives an empty optional without calling the element reader. Anything else goes to that
  // reader, and its error comes back unchanged, so the message says "a string" and does not
  // mention that null would do.
  EXPECT_EQ(read_optional(parse("null"), read_string).value(), std::nullopt);
  EXPECT_EQ(read_optional(parse(R"("USB Mic")"), read_string).value(), std::optional<std::string>("USB Mic"));
  EXPECT_EQ(read_optional(parse("5"), read_string).error(), "invalid type: integer `5`, expected a string");

  EXPECT_EQ(read_sequence(parse(R"(["a","b"])"), read_string).value(), (std::vector<std::string>{"a", "b"}));
  // One bad element fails the whole list; the good "a" before it is not returned.
  EXPECT_EQ(read_sequence(parse(R"(["a",2])"), read_string).error(),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_sequence(parse(R"("a")"), read_string).error(),
            R"(invalid type: string "a", expected a sequence)");

  const auto map = read_string_map(parse(R"({"b":"2","a":"1"})"), read_string).value();
  // Stops the test before the index below could reach past the end.
  ASSERT_EQ(map.size(), 2u);
  // "b" comes first in the text but "a" comes first here, since the JSON library keeps an object's
  // keys sorted.
  EXPECT_EQ(map[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(read_string_map(parse(R"({"a":true})"), read_string).error(),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(read_string_map(parse("[]"), read_string).error(), "invalid type: sequence, expected a map");
}

// The result is the position of the name in the list, so the order of the names carries the
// meaning.
TEST(JsonRead, UnitVariantsReadFromNameOrSingleNullKeyObject) {
  const std::string_view names[] = {"Whisper", "Parakeet"};
  const struct {
    const char* json_text;
    std::optional<std::size_t> index;
    // Null in the rows that expect an index, so it may be compared just in the branch for
    // failures.
    const char* error;
  } cases[] = {
      {R"("Whisper")", 0, nullptr},
      {R"("Parakeet")", 1, nullptr},
      {R"({"Parakeet":null})", 1, nullptr},
      {R"("parakeet")", std::nullopt, "unknown variant `parakeet`, expected `Whisper` or `Parakeet`"},
      {R"(" Whisper")", std::nullopt, "unknown variant ` Whisper`, expected `Whisper` or `Parakeet`"},
      {R"({"parakeet":null})", std::nullopt, "unknown variant `parakeet`, expected `Whisper` or `Parakeet`"},
      {R"({"Parakeet":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"Parakeet":{}})", std::nullopt, "invalid type: map, expected unit"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"Whisper":null,"Parakeet":null})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {"0", std::nullopt, "invalid type: integer `0`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {R"(["Whisper"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  // Names must match exactly, including case and blanks. In the object form the single key is the
  // name and its value has to be null: a wrong key is an unknown variant, and a right key with
  // another value is "expected unit". The number 0 is not taken as a position in the list.
  for (const auto& c : cases) {
    const auto read = read_unit_variant(parse(c.json_text), names);
    if (c.index) {
      ASSERT_TRUE(read.has_value()) << c.json_text << ": " << read.error();
      EXPECT_EQ(*read, *c.index) << c.json_text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.json_text;
      EXPECT_EQ(read.error(), c.error) << c.json_text;
    }
  }
}

TEST(JsonRead, ParseDocumentRecordsRepeatedKeysPerObject) {
  // Repeats are placed at three depths: in the outer object, in one nested in it, and in one
  // inside an array.
  auto doc = parse_document(R"({"a":1,"b":{"x":1,"x":2,"x":3},"a":{"y":[]},"c":[{"k":1,"k":2}]})");
  ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
  // The last value of a repeated key is kept, as the DOM parser does.
  EXPECT_EQ(doc->value["a"], parse(R"({"y":[]})"));
  // Of the values 1, 2 and 3 the last is kept.
  EXPECT_EQ(doc->value["b"]["x"], 3);
  EXPECT_EQ(doc->duplicates.in(doc->value), std::vector<std::string>{"a"});
  // "x" occurs three times but is listed once.
  EXPECT_EQ(doc->duplicates.in(doc->value["b"]), std::vector<std::string>{"x"});
  EXPECT_TRUE(doc->duplicates.repeated(doc->value["c"][0], "k"));
  // The object that replaced the first "a" has no repeats of its own; the repeat belongs to the
  // object around it.
  EXPECT_TRUE(doc->duplicates.in(doc->value["a"]).empty());
  EXPECT_TRUE(doc->duplicates.in(doc->value["c"]).empty());

  // Moving the document keeps the index valid.
  auto moved = std::move(*doc);
  EXPECT_TRUE(moved.duplicates.repeated(moved.value["b"], "x"));
}

TEST(JsonRead, ParseDocumentWithoutRepeatsHasAnEmptyIndex) {
  // Blanks before and after the value, line breaks among them, are no error.
  const auto doc = parse_document(" {\"a\": [1, 2.5, \"x\", null, true, {}]}\r\n\t ");
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->duplicates.empty());
  EXPECT_EQ(doc->value, parse(R"({"a": [1, 2.5, "x", null, true, {}]})"));
  // A byte order mark costs the user nothing, so it is accepted.
  EXPECT_EQ(parse_document("\xEF\xBB\xBF{\"a\":1}").value().value, parse(R"({"a":1})"));
}

TEST(JsonRead, ParseDocumentRefusesWhatIsNotOneJsonValue) {
  const struct {
    // A std::string and not a C string, because some texts contain NUL bytes. Those rows also pass
    // their length, without which the constructor would stop at the first NUL.
    std::string text;
    std::size_t line;
    std::size_t column;
  } cases[] = {
      {R"({"a":1} x)", 1, 9},
      {"{\n  \"a\": 1,\n", 3, 1},
      {"", 1, 1},
      {R"({"a":1}{})", 1, 8},
      {"{}\f", 1, 3},
      {"{\"a\":\"\xff\"}", 1, 7},
      {std::string(129, '[') + std::string(129, ']'), 1, 129},
      // A NUL byte is not the end of the text: what follows it is not
      // silently dropped, and a NUL between tokens is no blank.
      {std::string("{\"a\":1}\0garbage", 15), 1, 8},
      {std::string("{\"a\":1}\0", 8), 1, 8},
      {std::string("{\"a\":1}\r\n \0", 11), 2, 2},
      {std::string("\0{\"a\":1}", 8), 1, 1},
      {std::string("[1,\0 2]", 7), 1, 4},
      {std::string("{\"a\":\"x\0\"}", 10), 1, 8},
  };
  for (const auto& c : cases) {
    const auto doc = parse_document(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_FALSE(doc.error().message.empty());
    EXPECT_EQ(doc.error().line, c.line) << c.text << ": " << doc.error().to_string();
    EXPECT_EQ(doc.error().column, c.column) << c.text << ": " << doc.error().to_string();
  }
  EXPECT_EQ(parse_document(std::string(129, '[') + std::string(129, ']')).error().to_string(),
            "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(parse_document(std::string("{\"a\":1}\0garbage", 15)).error().to_string(),
            "unexpected NUL byte outside a string at line 1 column 8");
  // One level less than the refused text, so the limit is exactly 128.
  EXPECT_TRUE(parse_document(std::string(128, '[') + std::string(128, ']')).has_value());
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(parse_document("[\"" + std::string(200, '[') + "\\\"\"]").has_value());
  // A NUL written as an escape is text like any other.
  EXPECT_EQ(parse_document(R"({"a":"x\u0000y"})").value().value["a"], std::string("x\0y", 3));
}

// The second member is optional so that the same record can be read with its field required or
// not.
struct Pair {
  std::string first;
  std::optional<std::string> second;
};

// Shows the way a record is read by hand. read_record checks the shape, the repeats and the
// required fields, and calls the function for a field with its position in the list and its value.
ReadResult<Pair> read_pair(const json& value, const DuplicateKeys& dups, bool second_required) {
  // A field given by its name alone is required. The positions here are the ones the function
  // below receives, so reordering the list means changing its test for 0.
  const FieldSpec fields[] = {{"first"}, {"second", second_required}};
  Pair pair;
  auto read = read_record(
      value, "Pair", fields,
      [&](std::size_t index, const json& field) -> std::optional<std::string> {
        auto text = read_string(field);
        // A returned text is the error that ends the reading; an empty optional means the field
        // was stored.
        if (!text) return text.error();
        (index == 0 ? pair.first : pair.second.emplace()) = *text;
        return std::nullopt;
      },
      dups);
  // The pair may be partly filled at this point, so it is dropped and just the message is passed
  // on.
  if (!read) return std::unexpected(read.error());
  return pair;
}

TEST(JsonRead, RecordsFollowTheFieldRules) {
  // Objects and arrays differ in what they forgive. An unknown key is ignored, even when repeated,
  // but a third array element is refused. A missing field is named for an object, the first in the
  // list winning for {}, while an array that is too short reports its length. ["a"] is accepted
  // when the second field is not required. A null for "second" is refused although the member is
  // optional, because read_pair reads both values with read_string.
  const struct {
    const char* text;
    bool second_required;
    const char* error;  // nullptr: read succeeds
  } cases[] = {
      {R"({"first":"a","second":"b"})", true, nullptr},
      {R"({"second":"b","first":"a","extra":{"deep":[1]}})", true, nullptr},
      {R"(["a","b"])", true, nullptr},
      {R"({"first":"a"})", false, nullptr},
      {R"(["a"])", false, nullptr},
      {R"({"first":"a"})", true, "missing field `second`"},
      {R"({})", true, "missing field `first`"},
      {R"({"first":"a","first":"c","second":"b"})", true, "duplicate field `first`"},
      {R"({"first":"a","second":"b","extra":1,"extra":2})", true, nullptr},
      {R"({"first":1,"second":"b"})", true, "invalid type: integer `1`, expected a string"},
      {R"({"first":"a","second":null})", true, "invalid type: null, expected a string"},
      {R"(["a"])", true, "invalid length 1, expected struct Pair with 2 elements"},
      {R"([])", true, "invalid length 0, expected struct Pair with 2 elements"},
      {R"(["a","b","c"])", true, "invalid length 3, expected fewer elements in array"},
      {R"(["a",2])", true, "invalid type: integer `2`, expected a string"},
      {R"("a")", true, R"(invalid type: string "a", expected struct Pair)"},
      {"null", true, "invalid type: null, expected struct Pair"},
      {"7", true, "invalid type: integer `7`, expected struct Pair"},
  };
  for (const auto& c : cases) {
    const auto doc = parse_document(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    // Value and duplicates are taken from the same document; with none() in place of the second,
    // the repeated "first" would pass unnoticed.
    const auto read = read_pair(doc->value, doc->duplicates, c.second_required);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error();
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace tindlewick::json_read
