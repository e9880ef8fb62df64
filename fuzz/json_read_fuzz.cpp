// The JSON document reader and the strict readers over what it parsed.
//
// Oracles:
// - parse_document accepts exactly what nlohmann's own parser accepts, except
//   nesting deeper than 128 (refused as "recursion limit exceeded") and any
//   text holding a NUL byte (nlohmann takes one outside a string for the end
//   of the input), and yields the same value; a refusal's position lies
//   within the text.
// - The repeated keys it records for each object are those an independent
//   pass over the text finds (for the last value of every path, in order of
//   the second appearance).
// - Each primitive reader accepts a value exactly when its type and range
//   allow, returns that value, and otherwise names what it found.
// - Unit variants and records follow their documented rules.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "driver.h"

namespace tindlewick::fuzz {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxDepth = 128;

// A key as one JSON-pointer path segment.
std::string escape_pointer(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// Repeated keys per object path, found by a SAX pass of our own.
class RepeatedKeyFinder : public nlohmann::json_sax<json> {
 public:
  std::map<std::string, std::vector<std::string>> by_path;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    frames_.push_back({true, child_path(), {}, {}, {}, 0});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    f.key = k;
    if (!f.seen.insert(k).second && std::find(f.repeated.begin(), f.repeated.end(), k) == f.repeated.end())
      f.repeated.push_back(k);
    return true;
  }
  bool end_object() override {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    by_path[f.path] = std::move(f.repeated);  // a later object at the same path replaces an earlier one
    return element_done();
  }
  bool start_array(std::size_t) override {
    frames_.push_back({false, child_path(), {}, {}, {}, 0});
    return true;
  }
  bool end_array() override {
    // An array at a path where an object stood before leaves no object there.
    by_path.erase(frames_.back().path);
    frames_.pop_back();
    return element_done();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool object;
    std::string path;
    std::string key;
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    std::size_t index;
  };

  std::string child_path() const {
    if (frames_.empty()) return "";
    const Frame& f = frames_.back();
    return f.path + "/" + (f.object ? escape_pointer(f.key) : std::to_string(f.index));
  }
  // A scalar at a path where an object stood before leaves no object there.
  bool scalar() {
    if (!frames_.empty() && frames_.back().object) by_path.erase(child_path());
    return element_done();
  }
  bool element_done() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }

  std::vector<Frame> frames_;
};

std::size_t depth_of(const json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [v, d] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) stack.emplace_back(&child, d + 1);
  }
  return deepest;
}

std::optional<std::string> check_primitives(const json& v) {
  auto starts = [](const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; };
  auto refusal_ok = [&](const std::string& message) {
    return (starts(message, "invalid type: ") || starts(message, "invalid value: ")) &&
           message.find(json_read::describe(v)) != std::string::npos;
  };
  const auto b = json_read::read_bool(v);
  if (b.has_value() != v.is_boolean() || (b && *b != v.get<bool>()) || (!b && !refusal_ok(b.error())))
    return "read_bool disagrees with the value's type";
  const auto s = json_read::read_string(v);
  if (s.has_value() != v.is_string() || (s && *s != v.get_ref<const std::string&>()) ||
      (!s && !refusal_ok(s.error())))
    return "read_string disagrees with the value's type";
  const auto f = json_read::read_f64(v);
  if (f.has_value() != v.is_number() || (!f && !refusal_ok(f.error())))
    return "read_f64 disagrees with the value";

  // Integers: the exact value as a wide signed number, when it is one.
  std::optional<__int128> exact;
  if (v.is_number_unsigned()) exact = v.get<std::uint64_t>();
  if (v.is_number_integer() && !v.is_number_unsigned()) exact = v.get<std::int64_t>();
  auto check_int = [&](auto read, auto lo, auto hi, const char* name) -> std::optional<std::string> {
    const auto r = read(v);
    const bool fits = exact && *exact >= static_cast<__int128>(lo) && *exact <= static_cast<__int128>(hi);
    if (r.has_value() != fits) return fmt::format("{} accepts {} wrongly", name, v.dump());
    if (r && static_cast<__int128>(*r) != *exact) return fmt::format("{} changes {}", name, v.dump());
    if (!r && !refusal_ok(r.error())) return fmt::format("{} refuses with '{}'", name, r.error());
    return std::nullopt;
  };
  if (auto p = check_int(json_read::read_u32, 0u, std::numeric_limits<std::uint32_t>::max(), "read_u32"))
    return p;
  if (auto p = check_int(json_read::read_u64, 0u, std::numeric_limits<std::uint64_t>::max(), "read_u64"))
    return p;
  if (auto p = check_int(json_read::read_i32, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max(), "read_i32"))
    return p;
  if (auto p = check_int(json_read::read_i64, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), "read_i64"))
    return p;

  if (v.is_string()) {
    const std::string quoted = json_read::debug_quoted(v.get_ref<const std::string&>());
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
      return "debug_quoted is not quoted";
    for (unsigned char c : quoted)
      if (c < 0x20 || c == 0x7f) return "debug_quoted lets a control character through";
  }

  // Unit variants of a small enumeration.
  static constexpr std::string_view kVariants[] = {"Tiny", "TinyEn", "A"};
  const auto variant = json_read::read_unit_variant(v, kVariants);
  std::optional<std::size_t> expected_variant;
  auto index_of = [](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < std::size(kVariants); ++i)
      if (kVariants[i] == name) return i;
    return std::nullopt;
  };
  if (v.is_string()) expected_variant = index_of(v.get<std::string>());
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null())
    expected_variant = index_of(v.begin().key());
  if (variant.has_value() != expected_variant.has_value() || (variant && *variant != *expected_variant))
    return "read_unit_variant disagrees with the variant rules for " + v.dump();
  return std::nullopt;
}

// A record {a: required, b: optional} whose fields accept anything.
std::optional<std::string> check_record(const json& v, const json_read::DuplicateKeys& duplicates) {
  static constexpr json_read::FieldSpec kFields[] = {{"a", true}, {"b", false}};
  std::vector<std::size_t> visited;
  const auto read = json_read::read_record(
      v, "Pair", kFields,
      [&](std::size_t i, const json&) -> std::optional<std::string> {
        visited.push_back(i);
        return std::nullopt;
      },
      duplicates);
  bool should_read = false;
  if (v.is_object()) {
    should_read = v.contains("a") && !duplicates.repeated(v, "a") && !duplicates.repeated(v, "b");
  } else if (v.is_array()) {
    should_read = v.size() >= 1 && v.size() <= 2;
  }
  if (read.has_value() != should_read) return "read_record disagrees with the record rules for " + v.dump();
  if (read && v.is_object() && visited.size() != (v.contains("b") ? 2u : 1u))
    return "read_record did not hand every present field over";
  return std::nullopt;
}

Verdict run(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto doc = json_read::parse_document(text);
  const json reference = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  const bool reference_ok = !reference.is_discarded();
  // Raw NUL is refused inside strings (a control character) and outside them.
  const bool holds_nul = text.find('\0') != std::string_view::npos;

  if (!doc) {
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (doc.error().line < 1 || doc.error().line > lines || doc.error().column < 1)
      return Verdict::fail(fmt::format("refusal position {} is outside the text", doc.error().to_string()));
    if (holds_nul) return Verdict::pass();
    if (reference_ok && depth_of(reference) <= kMaxDepth)
      return Verdict::fail("refused a text nlohmann accepts: " + doc.error().to_string());
    if (reference_ok && doc.error().message != "recursion limit exceeded")
      return Verdict::fail("refused deep nesting with another message: " + doc.error().message);
    return Verdict::pass();
  }
  if (holds_nul) return Verdict::fail("accepted a text holding a NUL byte");
  if (!reference_ok) return Verdict::fail("accepted a text nlohmann refuses");
  if (depth_of(doc->value) > kMaxDepth) return Verdict::fail("accepted nesting deeper than 128");
  if (doc->value != reference) return Verdict::fail("parsed another value than nlohmann");

  RepeatedKeyFinder finder;
  json::sax_parse(text.begin(), text.end(), &finder);
  std::vector<std::pair<const json*, std::string>> stack{{&doc->value, ""}};
  while (!stack.empty()) {
    auto [v, path] = stack.back();
    stack.pop_back();
    if (auto problem = check_primitives(*v)) return Verdict::fail(*problem);
    if (auto problem = check_record(*v, doc->duplicates)) return Verdict::fail(*problem);
    if (v->is_object()) {
      const auto found = finder.by_path.find(path);
      const std::vector<std::string> expected =
          found == finder.by_path.end() ? std::vector<std::string>{} : found->second;
      if (doc->duplicates.in(*v) != expected)
        return Verdict::fail(fmt::format("repeated keys of the object at '{}' are [{}], expected [{}]", path,
                                         fmt::join(doc->duplicates.in(*v), ","), fmt::join(expected, ",")));
      for (const auto& [key, child] : v->items()) {
        stack.emplace_back(&child, path + "/" + escape_pointer(key));
      }
    } else if (v->is_array()) {
      for (std::size_t i = 0; i < v->size(); ++i)
        stack.emplace_back(&(*v)[i], path + "/" + std::to_string(i));
    }
  }
  return Verdict::pass();
}

}  // namespace

Harness make_harness() {
  Harness h;
  h.name = "json_read";
  h.run = run;
  h.dictionary = {"{",
                  "}",
                  "[",
                  "]",
                  ":",
                  ",",
                  "\"a\"",
                  "\"b\"",
                  "\"A\"",
                  "\"Tiny\"",
                  "\"TinyEn\"",
                  "null",
                  "true",
                  "false",
                  "\"\"",
                  "{}",
                  "[]",
                  "\\u0000",
                  "\\ud800",
                  "\\ud83d\\ude00",
                  "\\\"",
                  "\xEF\xBB\xBF",
                  "\xff",
                  "\xc3\xa9",
                  "\xe2\x80\x8b",
                  "\r\n",
                  "\t",
                  "-0",
                  "1e400",
                  "4294967295",
                  "-2147483649",
                  "18446744073709551615",
                  "9223372036854775808",
                  "/*",
                  "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
                  "{\"a\":{\"a\":"};
  h.max_input_bytes = 4096;
  return h;
}

}  // namespace tindlewick::fuzz
