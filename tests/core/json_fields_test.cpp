/*
 * Checks that one table of fields per record drives both writing and reading. Sample has a member
 * for each way a field can behave, and Part is nested in it to show that tables combine. Text goes
 * through parse_document to read, and the result is written again through the same table for
 * comparison. The order of a table matters in both directions: it sets the order of the written
 * keys, the meaning of values read from an array, and which missing field is reported first.
 */
#include "core/json_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tindlewick::json_fields {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct Part {
  std::string label;
  std::int32_t size = 0;
  bool operator==(const Part&) const = default;
};

ReadResult<Part> read_part(const json& value, const DuplicateKeys& duplicates);

// Keys deliberately out of alphabetical order, so that a writer that sorts
// them, or a table whose order the writer ignores, shows.
struct Sample {
  // Required, like alpha: a missing key is an error although the member has an initial value.
  std::uint32_t zeta = 0;
  std::string alpha;
  std::optional<std::string> nullable;
  // When empty, its key is left out of the output, whereas nullable is written as null.
  std::optional<double> omitted;
  // Starts as true so that a kept default can be told from a bool that was merely zeroed.
  bool flag = true;
  // The key has to be there, yet null is accepted as its value, so "not given" and "given as
  // nothing" are told apart.
  std::optional<std::uint64_t> present;
  std::vector<Part> parts;
  std::optional<Part> extra;
  bool operator==(const Sample&) const = default;
};

// Neither field has an option, so both are required when a Part is read.
constexpr auto kPartFields = record("Part", field("label", &Part::label), field("size", &Part::size));

ReadResult<Part> read_part(const json& value, const DuplicateKeys& duplicates) {
  return read(value, kPartFields, duplicates);
}

// The JSON library finds this function by the argument's type, which lets a Part, and a vector of
// them, convert to ordered_json.
void to_json(ordered_json& j, const Part& part) { j = write(part, kPartFields); }

// The options change one direction each: omit_when_absent affects writing, while defaulted,
// must_be_present and read_with affect reading. A defaulted field may be missing and then keeps
// the member's initial value. read_with names the reader for nested records; it is a template
// argument, so read_part has to be declared above this table.
constexpr auto kSampleFields =
    record("Sample", field("zeta", &Sample::zeta), field("alpha", &Sample::alpha),
           field("nullable", &Sample::nullable), field("omitted", &Sample::omitted).omit_when_absent(),
           field("flag", &Sample::flag).defaulted(), field("present", &Sample::present).must_be_present(),
           field("parts", &Sample::parts).read_with<sequence_of<read_part>>().defaulted(),
           field("extra", &Sample::extra).read_with<optional_of<read_part>>());

TEST(JsonFields, WritesKeysInTableOrderWithAbsentOptionalsAsNullOrLeftOut) {
  // The largest 64-bit number, 18446744073709551615, must be written digit for digit; by way of a
  // double it would be rounded.
  const struct {
    const char* what;
    Sample record;
    const char* wire;
  } cases[] = {
      {"all absent", Sample{},
       R"({"zeta":0,"alpha":"","nullable":null,"flag":true,"present":null,"parts":[],"extra":null})"},
      {"all held",
       {7, "a\"b", "n", 1.5, false, 18446744073709551615ull, {{"x", -3}}, Part{"y", 4}},
       R"({"zeta":7,"alpha":"a\"b","nullable":"n","omitted":1.5,"flag":false,"present":18446744073709551615,)"
       R"("parts":[{"label":"x","size":-3}],"extra":{"label":"y","size":4}})"},
      {"an omitted optional held as zero is written",
       [] {
         Sample s;
         // Zero is a held value. Whether the key is left out depends on the optional being empty,
         // not on what it contains.
         s.omitted = 0.0;
         return s;
       }(),
       R"({"zeta":0,"alpha":"","nullable":null,"omitted":0.0,"flag":true,"present":null,"parts":[],"extra":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.record, kSampleFields).dump(), c.wire) << c.what;
}

struct Linked {
  std::optional<std::string> email;
  bool cloud = false;
};

TEST(JsonFields, ComputedKeysTakeTheirPlaceInTheOrder) {
  // A computed key has no member behind it: its function receives the record and returns the JSON
  // value. The two here stand before and after a normal field, so a writer that put computed keys
  // in a group of their own would fail.
  static constexpr auto kFields = record(
      "Linked", computed<Linked>("marker", [](const Linked&) { return ordered_json("linked"); }),
      field("email", &Linked::email),
      computed<Linked>("kind", [](const Linked& l) { return ordered_json(l.cloud ? "cloud" : "local"); }));
  EXPECT_EQ(write(Linked{"e@x", true}, kFields).dump(),
            R"({"marker":"linked","email":"e@x","kind":"cloud"})");
  EXPECT_EQ(write(Linked{}, kFields).dump(), R"({"marker":"linked","email":null,"kind":"local"})");
}

// The outcome of one reading, as text: the record's JSON form or the error.
std::string outcome(const ReadResult<Sample>& read) {
  // Writing the record back lets a single comparison of text cover its members, including those
  // that kept a default.
  return read ? "ok " + write(*read, kSampleFields).dump() : "error " + read.error();
}

// The duplicates must come from the same document as the value, since the value alone no longer
// shows that a key was repeated.
std::string read_text(const std::string& text) {
  auto document = json_read::parse_document(text);
  if (!document) return "parse error";
  return outcome(read(document->value, kSampleFields, document->duplicates));
}

TEST(JsonFields, ReadsByTheStrictRulesWithTheReaderMessages) {
  // In the first row the part ["p",1] is itself an array, so reading by position works for nested
  // records too. A default covers a missing key but not a null, hence the refusal of "flag":null.
  // The array with six values passes because the two fields it lacks, parts and extra, may be
  // missing. [3] stops before alpha, which is required, and is refused for its length rather than
  // for a missing field.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"zeta":1,"alpha":"a","present":2,"nullable":"n","omitted":0.25,"flag":false,"parts":[["p",1]],)"
       R"("extra":{"label":"e","size":2},"unknown":[1]})",
       R"(ok {"zeta":1,"alpha":"a","nullable":"n","omitted":0.25,"flag":false,"present":2,)"
       R"("parts":[{"label":"p","size":1}],"extra":{"label":"e","size":2}})"},
      // Optional members and defaulted fields may be missing; defaults stay.
      {R"({"zeta":1,"alpha":"a","present":null})",
       R"(ok {"zeta":1,"alpha":"a","nullable":null,"flag":true,"present":null,"parts":[],"extra":null})"},
      // The first missing required field in table order.
      {R"({"present":1})", "error missing field `zeta`"},
      {R"({"zeta":1,"present":1})", "error missing field `alpha`"},
      // An optional member whose field must be present.
      {R"({"zeta":1,"alpha":"a"})", "error missing field `present`"},
      {R"({"zeta":"1","alpha":"a","present":1})", R"(error invalid type: string "1", expected u32)"},
      {R"({"zeta":-1,"alpha":"a","present":1})", "error invalid value: integer `-1`, expected u32"},
      {R"({"zeta":1,"alpha":"a","present":1,"nullable":5})",
       "error invalid type: integer `5`, expected a string"},
      {R"({"zeta":1,"alpha":"a","present":1,"flag":null})", "error invalid type: null, expected a boolean"},
      {R"({"zeta":1,"alpha":"a","present":1,"parts":{}})", "error invalid type: map, expected a sequence"},
      // Nested records keep their own name and rules.
      {R"({"zeta":1,"alpha":"a","present":1,"parts":[{"label":"p"}]})", "error missing field `size`"},
      {R"({"zeta":1,"alpha":"a","present":1,"extra":7})",
       "error invalid type: integer `7`, expected struct Part"},
      {R"({"zeta":1,"alpha":"a","present":1,"extra":{"label":"p","size":1,"size":2}})",
       "error duplicate field `size`"},
      {R"({"zeta":1,"zeta":2,"alpha":"a","present":1})", "error duplicate field `zeta`"},
      {R"(5)", "error invalid type: integer `5`, expected struct Sample"},
      // From an array: values in table order.
      {R"([3,"b",null,null,false,9])",
       R"(ok {"zeta":3,"alpha":"b","nullable":null,"flag":false,"present":9,"parts":[],"extra":null})"},
      {R"([3])", "error invalid length 1, expected struct Sample with 8 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.expected) << c.text;
}

TEST(JsonFields, WhatIsWrittenReadsBackEqual) {
  // The first sample has its optionals empty, so both null and a left-out key must read back as
  // empty. The second has the largest values of its integer types, a negative size, an empty
  // label, and text that needs escaping.
  const Sample samples[] = {
      {},
      {7, "a\"b\n", "n", 1.5, false, 18446744073709551615ull, {{"x", -3}, {"", 0}}, Part{"y", 2147483647}},
  };
  for (const auto& sample : samples) {
    const auto text = write(sample, kSampleFields).dump();
    auto document = json_read::parse_document(text);
    ASSERT_TRUE(document) << text;
    auto back = read(document->value, kSampleFields, document->duplicates);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, sample) << text;
  }
}

TEST(JsonFields, TableListsItsKeysForTheRecordReader) {
  std::vector<std::string> keys;
  std::vector<bool> required;
  for (const auto& spec : kSampleFields.specs) {
    keys.emplace_back(spec.name);
    required.push_back(spec.required);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "nullable", "omitted", "flag", "present",
                                            "parts", "extra"}));
  // An optional type does not settle this by itself: present is required because of
  // must_be_present, while flag and parts are not, being defaulted.
  EXPECT_EQ(required, (std::vector<bool>{true, true, false, false, false, true, false, false}));
}

}  // namespace
}  // namespace tindlewick::json_fields
