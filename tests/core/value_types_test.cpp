/*
 * Checks how the value types become text and JSON, and how they are read back, down to the exact
 * wording of each error. Most tests are tables: outcome() flattens a reading to one string, so a
 * value and an error are compared in the same way. The enumeration tests hand parsed literals
 * straight to the readers. The record table goes through read_text(), which parses raw text first,
 * because a parsed JSON object can no longer show that a key was repeated.
 */
#include "core/value_types.h"

#include <gtest/gtest.h>

namespace tindlewick {
namespace {

using nlohmann::json;

// The tail of the unknown variant error for a Whisper model, shared by three rows below. The names
// stand in declaration order, so a new model has to be added here at the same place as in the
// enumeration.
constexpr const char* kAllModelNames =
    "one of `Tiny`, `TinyEn`, `Base`, `BaseEn`, `Small`, `SmallEn`, `Medium`, `MediumEn`, `LargeV2`, "
    "`LargeV3`, `LargeV3Turbo`";

TEST(WhisperModelType, NamesDisplayNamesAndBothOrders) {
  // The position of a row is part of the expectation: it has to equal the numeric value of the
  // model and its index in kWhisperModelTypesDeclared. LargeV3Turbo, for example, is row 10 and
  // must have the value 10. Inserting a row in the middle therefore means renumbering the
  // enumeration too.
  const struct {
    WhisperModelType model;
    const char* name;
    const char* display;
  } cases[] = {
      {WhisperModelType::Tiny, "Tiny", "Tiny Multilingual"},
      {WhisperModelType::TinyEn, "TinyEn", "Tiny English"},
      {WhisperModelType::Base, "Base", "Base Multilingual"},
      {WhisperModelType::BaseEn, "BaseEn", "Base English"},
      {WhisperModelType::Small, "Small", "Small Multilingual"},
      {WhisperModelType::SmallEn, "SmallEn", "Small English"},
      {WhisperModelType::Medium, "Medium", "Medium Multilingual"},
      {WhisperModelType::MediumEn, "MediumEn", "Medium English"},
      {WhisperModelType::LargeV2, "LargeV2", "Large v2"},
      {WhisperModelType::LargeV3, "LargeV3", "Large v3"},
      {WhisperModelType::LargeV3Turbo, "LargeV3Turbo", "Large v3 Turbo"},
  };
  // A model added without a row stops the test here, before the loop uses the row number as an
  // index into the declared list.
  ASSERT_EQ(std::size(cases), kWhisperModelTypeCount);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(static_cast<std::size_t>(c.model), i) << c.name;
    EXPECT_EQ(kWhisperModelTypesDeclared[i], c.model) << c.name;
    EXPECT_EQ(name(c.model), c.name);
    EXPECT_EQ(display_name(c.model), c.display);
    EXPECT_EQ(fmt::format("{}", c.model), c.name);
    // JSON puts quotes around the same name that formatting writes bare.
    EXPECT_EQ(json(c.model).dump(), fmt::format("\"{}\"", c.name));
    EXPECT_EQ(whisper_model_type_from_name(c.name), c.model);
  }
  // The lookup is case-sensitive and reports an unknown name as an empty optional.
  EXPECT_EQ(whisper_model_type_from_name("tinyEn"), std::nullopt);

  // The display order differs from the declared one: within a size the English model comes first,
  // so TinyEn precedes Tiny, while the large models keep their declared order. Collecting names
  // instead of enumeration values makes a failed comparison readable.
  std::vector<std::string_view> displayed;
  for (auto m : kWhisperModelTypesDisplayed) displayed.push_back(name(m));
  EXPECT_EQ(displayed,
            (std::vector<std::string_view>{"TinyEn", "Tiny", "BaseEn", "Base", "SmallEn", "Small", "MediumEn",
                                           "Medium", "LargeV2", "LargeV3", "LargeV3Turbo"}));
}

TEST(ValueTypes, EnumerationsWriteTheirVariantName) {
  EXPECT_EQ(json(AsrEngineKind::Whisper).dump(), R"("Whisper")");
  EXPECT_EQ(json(AsrEngineKind::Parakeet).dump(), R"("Parakeet")");
  EXPECT_EQ(json(ParakeetModelKind::TdtV3Int8).dump(), R"("TdtV3Int8")");
  EXPECT_EQ(fmt::format("{} {}", AsrEngineKind::Parakeet, ParakeetModelKind::TdtV3Int8),
            "Parakeet TdtV3Int8");
}

// The outcome of one reading, as text: the value's JSON form or the error.
template <typename T>
std::string outcome(const json_read::ReadResult<T>& read) {
  // The value is written out again as JSON, so a row that expects "ok" also covers the writer. The
  // prefix keeps an error text from passing for a value.
  return read ? "ok " + json(*read).dump() : "error " + read.error();
}

TEST(ValueTypes, EnumerationsReadByExactName) {
  // A variant is accepted as a plain string or as an object with the name as key and null as its
  // value. The match is exact, so a trailing space or another case makes the name unknown in both
  // forms. Once the name is known, a value other than null is an error of its own, as the
  // TdtV3Int8 row with "x" shows. A number, a boolean or a bare null is refused for its type
  // before names are compared.
  const struct {
    std::string got;
    std::string expected;
  } cases[] = {
      {outcome(read_whisper_model_type(R"("TinyEn")"_json)), R"(ok "TinyEn")"},
      {outcome(read_whisper_model_type(R"("LargeV3Turbo")"_json)), R"(ok "LargeV3Turbo")"},
      {outcome(read_whisper_model_type(R"({"TinyEn":null})"_json)), R"(ok "TinyEn")"},
      {outcome(read_whisper_model_type(R"("tinyEn")"_json)),
       std::string("error unknown variant `tinyEn`, expected ") + kAllModelNames},
      {outcome(read_whisper_model_type(R"("TinyEn ")"_json)),
       std::string("error unknown variant `TinyEn `, expected ") + kAllModelNames},
      {outcome(read_whisper_model_type(R"({"tinyEn":null})"_json)),
       std::string("error unknown variant `tinyEn`, expected ") + kAllModelNames},
      {outcome(read_whisper_model_type("1"_json)), "error invalid type: integer `1`, expected string or map"},
      {outcome(read_asr_engine_kind(R"("Parakeet")"_json)), R"(ok "Parakeet")"},
      {outcome(read_asr_engine_kind(R"({"Whisper":null})"_json)), R"(ok "Whisper")"},
      {outcome(read_asr_engine_kind(R"("parakeet")"_json)),
       "error unknown variant `parakeet`, expected `Whisper` or `Parakeet`"},
      {outcome(read_asr_engine_kind("true"_json)),
       "error invalid type: boolean `true`, expected string or map"},
      {outcome(read_parakeet_model_kind(R"("TdtV3Int8")"_json)), R"(ok "TdtV3Int8")"},
      {outcome(read_parakeet_model_kind(R"("tdtv3int8")"_json)),
       "error unknown variant `tdtv3int8`, expected `TdtV3Int8`"},
      {outcome(read_parakeet_model_kind(R"({"TdtV3Int8":"x"})"_json)),
       R"(error invalid type: string "x", expected unit)"},
      {outcome(read_parakeet_model_kind("null"_json)), "error invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Reads `text` as a document, so repeated keys are seen, with `reader`.
template <typename Reader>
std::string read_text(Reader reader, std::string_view text) {
  // Text that isn't JSON gets its own prefix, so a typo in a row can't look like an error from the
  // reader under test.
  auto doc = json_read::parse_document(text);
  if (!doc) return "parse error " + doc.error().to_string();
  // The repeated keys travel beside the value, and the reader decides whether they matter.
  return outcome(reader(doc->value, doc->duplicates));
}

TEST(ValueTypes, RecordsReadFromObjectsOrArrays) {
  // Repeating a key is an error for a known field, even when no field is missing, but an unknown
  // key is skipped even if it comes twice. A missing field is reported in field order, so an empty
  // object names `from`. A null counts as a wrong type, not as a missing field. Arrays fill the
  // fields by position and need the exact length, with different messages for too short and too
  // long. For "[[]]" the wrong type of the first element is reported ahead of the length.
  const struct {
    std::string got;
    std::string expected;
  } cases[] = {
      {read_text(read_dictionary_replacement, R"({"from":"teh","to":"the"})"),
       R"(ok {"from":"teh","to":"the"})"},
      {read_text(read_dictionary_replacement, R"({"to":"the","from":"teh","note":[1,{"x":null}]})"),
       R"(ok {"from":"teh","to":"the"})"},
      {read_text(read_dictionary_replacement, R"({"from":"teh"})"), "error missing field `to`"},
      {read_text(read_dictionary_replacement, R"({})"), "error missing field `from`"},
      {read_text(read_dictionary_replacement, R"({"from":"a","to":"b","from":"c"})"),
       "error duplicate field `from`"},
      {read_text(read_dictionary_replacement, R"({"from":"a","to":"b","x":1,"x":2})"),
       R"(ok {"from":"a","to":"b"})"},
      {read_text(read_dictionary_replacement, R"({"from":"a","to":null})"),
       "error invalid type: null, expected a string"},
      {read_text(read_dictionary_replacement, R"(["teh","the"])"), R"(ok {"from":"teh","to":"the"})"},
      {read_text(read_dictionary_replacement, R"(["teh"])"),
       "error invalid length 1, expected struct DictionaryReplacement with 2 elements"},
      {read_text(read_dictionary_replacement, R"(["a","b","c"])"),
       "error invalid length 3, expected fewer elements in array"},
      {read_text(read_dictionary_replacement, R"("teh")"),
       R"(error invalid type: string "teh", expected struct DictionaryReplacement)"},
      {read_text(read_custom_mode, R"({"system_prompt":"Be brief.","name":"Short","id":"custom-short"})"),
       R"(ok {"id":"custom-short","name":"Short","system_prompt":"Be brief."})"},
      {read_text(read_custom_mode, R"(["custom-x","X","P"])"),
       R"(ok {"id":"custom-x","name":"X","system_prompt":"P"})"},
      {read_text(read_custom_mode, R"({"id":"custom-x","name":"X"})"), "error missing field `system_prompt`"},
      {read_text(read_custom_mode, R"({"id":"custom-x","name":5,"system_prompt":"P"})"),
       "error invalid type: integer `5`, expected a string"},
      {read_text(read_custom_mode, "[[]]"), "error invalid type: sequence, expected a string"},
      {read_text(read_custom_mode, "true"), "error invalid type: boolean `true`, expected struct CustomMode"},
      {read_text(read_paste_override, R"({"exe":"firefox","method":"type"})"),
       R"(ok {"exe":"firefox","method":"type"})"},
      {read_text(read_paste_override, R"({"exe":"firefox"})"), "error missing field `method`"},
      {read_text(read_paste_override, R"({"method":"type","method":"paste","exe":"x"})"),
       "error duplicate field `method`"},
      {read_text(read_paste_override, "{\"exe\":\"a\",\"method\":1.5}"),
       "error invalid type: floating point `1.5`, expected a string"},
      {read_text(read_paste_override, "null"), "error invalid type: null, expected struct PasteOverride"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ValueTypes, RecordsWriteTheirKeysInFieldOrder) {
  // The quotes and the line break have to come out as JSON escapes; in the raw string below, \n is
  // a backslash and a letter.
  const CustomMode mode{"custom-email", "Email", "Write an \"email\".\nThanks"};
  EXPECT_EQ(json(mode).dump(),
            R"({"id":"custom-email","name":"Email","system_prompt":"Write an \"email\".\nThanks"})");
  // A plain json object sorts its keys, while ordered_json keeps them as they were inserted. Both
  // agree because the field order of these records is also alphabetical. A new field that breaks
  // the alphabetical order would make this comparison fail.
  EXPECT_EQ(nlohmann::ordered_json(mode).dump(), json(mode).dump());
  EXPECT_EQ(nlohmann::ordered_json(DictionaryReplacement{"a", "b"}).dump(), R"({"from":"a","to":"b"})");
  EXPECT_EQ(nlohmann::ordered_json(PasteOverride{"code", "paste"}).dump(),
            R"({"exe":"code","method":"paste"})");

  // A mode read with its keys in another order writes them in field order.
  const auto read = read_custom_mode(R"({"system_prompt":"p","id":"custom-a","name":"A"})"_json);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(json(*read).dump(), R"({"id":"custom-a","name":"A","system_prompt":"p"})");
  // The indented form is pinned as well, with two spaces for a level.
  EXPECT_EQ(json(*read).dump(2),
            "{\n  \"id\": \"custom-a\",\n  \"name\": \"A\",\n  \"system_prompt\": \"p\"\n}");

  // Writing and reading back gives the same values, unusual text included.
  const PasteOverride odd{"ünï\tcode", ""};
  // An empty method survives the round trip, since the reader checks that a field is present and a
  // string, not what it says. If the reading failed, value() would throw and fail the test.
  EXPECT_EQ(read_paste_override(json::parse(json(odd).dump())).value(), odd);
}

TEST(ValueTypes, ListsOfRecordsKeepTheirOrderAndFailOnTheFirstBadElement) {
  // The list mixes the object form and the array form, and starts with "b" so that sorting would
  // show.
  const auto rules = json_read::read_sequence(R"([{"from":"b","to":"2"},["a","1"]])"_json,
                                              [](const json& v) { return read_dictionary_replacement(v); });
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(*rules, (std::vector<DictionaryReplacement>{{"b", "2"}, {"a", "1"}}));

  // The second and third elements are both bad, in different ways. The expected message fits the
  // second one alone, which shows that reading reports the first failure.
  const auto bad = json_read::read_sequence(R"([{"from":"b","to":"2"},{"from":"a"},{"to":1}])"_json,
                                            [](const json& v) { return read_dictionary_replacement(v); });
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "missing field `to`");
}

}  // namespace
}  // namespace tindlewick
