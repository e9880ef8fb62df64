/*
 * Parses JSON text into a document and reads typed values out of it, handing failures back as
 * worded messages. Text first passes a structure scan and then nlohmann's SAX parser, whose events
 * DocumentBuilder assembles into a Document that also records which keys an object repeated. The
 * readers then work on single json values, and read_record walks a whole record, passing each
 * known field to a callback by its index in the table. Repeated keys are looked up by the object's
 * address, so the duplicates handed to read_record must come from the same document as the value.
 * Only parse errors carry a line and column.
 */
#include "core/json_read.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tindlewick::json_read {
namespace {

// Shortest round-trip text of a double in the form JSON readers print it:
// plain decimals with a ".0" for whole numbers of up to 16 digits, scientific
// form ("1e300", "1.5e-7") beyond that.
std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double; the
  // scientific form leaves one layout to take apart, such as "1.5e+03" for 1500.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars refuses a leading '+', so it is stepped over; a '-' is left for it to read.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int length = static_cast<int>(digits.size());
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // 10^(kk-1) <= value < 10^kk
  // Whole numbers: 1500 has digits "15" and exponent 3, so k = 2 and kk = 4; two zeros and ".0"
  // follow, giving "1500.0".
  if (0 <= k && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and kk = 2, so it splits after
    // "12".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // A small fraction gets -kk zeros after the point: 0.00015 has digits "15" and kk = -3. From
    // kk = -5 downwards the scientific form takes over.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

// Decides whether debug_quoted may copy a character as it is. The plain space is let through first
// because its category, U_SPACE_SEPARATOR, is refused below; a no-break space (U+00A0) is
// therefore escaped.
bool printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// Deepest nesting of arrays and objects allowed, as common JSON readers do.
constexpr std::size_t kMaxDepth = 128;

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start + 1};
}

// The first fault of the text's structure that nlohmann's parser would not
// report as one: a bracket opening nesting level kMaxDepth + 1, or a NUL byte
// outside a string (which it takes for the end of the input, so anything
// after it would be dropped unseen). A raw NUL inside a string is left to the
// parser, which refuses it as a control character.
struct StructureFault {
  std::size_t offset;
  const char* message;
};

std::optional<StructureFault> structure_fault_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string and the brackets after it are not counted as nesting.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '\0') {
      return StructureFault{i, "unexpected NUL byte outside a string"};
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return StructureFault{i, "recursion limit exceeded"};
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closer with nothing open is not counted, which keeps the unsigned depth from wrapping
      // below zero; the parser reports it.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

// Builds the document through nlohmann's SAX interface so that a repeated key
// is seen (the DOM parser would overwrite it silently).
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  // The handlers return true to let the parser go on; only parse_error returns false.
  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // Prepares the slot that the following value will fill. The last value of a repeated key wins,
  // and the key is noted once per object however often it recurs.
  bool key(json::string_t& k) {
    json& object = *stack_.back();
    auto& map = *object.get_ptr<json::object_t*>();
    auto found = map.find(k);
    if (found != map.end()) {
      // Keyed by the address of the object's map, not of the json holding it: the map stays where
      // it is when that json is moved, for instance when an enclosing array grows.
      auto& repeated = doc_.duplicates.by_object_[&map];
      if (std::find(repeated.begin(), repeated.end(), k) == repeated.end()) repeated.push_back(k);
      // The replaced value is kept alive: if it were freed, a later object could get the address
      // of a map inside it and inherit the repeated keys recorded there.
      doc_.duplicates.superseded_.push_back(std::move(found->second));
      found->second = nullptr;
      slot_ = &found->second;
    } else {
      slot_ = &map.emplace(std::move(k), nullptr).first->second;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_position_ = position;
    std::string_view what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>"
    const auto at = what.find("parse error");
    // The search starts at "parse error" to skip the library's prefix and position, since
    // parse_document adds its own; a message without that phrase is cut after its first ": ", or
    // kept whole if it has none.
    const auto colon = at == std::string_view::npos ? what.find(": ") : what.find(": ", at);
    error_message_ = std::string(colon == std::string_view::npos ? what : what.substr(colon + 2));
    return false;
  }

  std::size_t error_position() const { return error_position_; }
  const std::string& error_message() const { return error_message_; }

 private:
  // Stores a value where the parser now stands (the root, the end of the open array, or the slot
  // of the last key) and returns its final address, which open() needs for the stack.
  json* place(json&& v) {
    if (stack_.empty()) {
      doc_.value = std::move(v);
      return &doc_.value;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }

  Document& doc_;
  // The open containers, outermost first. The pointers stay valid because an array grows only
  // while it is the innermost open container, when none of its elements is on the stack.
  std::vector<json*> stack_;
  // Set by key() and used by the next value; nested objects overwrite it, but each later member of
  // the outer object sets it again through its own key.
  json* slot_ = nullptr;
  std::size_t error_position_ = 0;
  std::string error_message_;
};

// ---- Messages -------------------------------------------------------------

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past one character and makes c negative for ill-formed UTF-8; `start` remembers
    // where its bytes began.
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (c < 0) {
      out += "\\u{fffd}";
    } else if (!printable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
  }
  return "null";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string expected_one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0:
      return "there are no variants";
    case 1:
      return fmt::format("`{}`", names[0]);
    case 2:
      return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  return fmt::format("unknown variant `{}`, expected {}", name, expected_one_of(variants));
}

// ---- Parsing --------------------------------------------------------------

const DuplicateKeys& DuplicateKeys::none() {
  // One shared empty table, so the reference stays valid after the call.
  static const DuplicateKeys empty;
  return empty;
}

const std::vector<std::string>& DuplicateKeys::in(const json& object) const {
  static const std::vector<std::string> kNone;
  // Null for anything but an object. A copied object has a map of its own, so its repeated keys
  // are not found here.
  const auto* map = object.get_ptr<const json::object_t*>();
  if (map == nullptr) return kNone;
  auto found = by_object_.find(map);
  if (found == by_object_.end()) return kNone;
  return found->second;
}

bool DuplicateKeys::repeated(const json& object, std::string_view key) const {
  for (const auto& k : in(object)) {
    if (k == key) return true;
  }
  return false;
}

std::string ParseError::to_string() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<Document, ParseError> parse_document(std::string_view text) {
  if (auto fault = structure_fault_at(text)) {
    const auto [line, column] = line_and_column(text, fault->offset);
    return std::unexpected(ParseError{fault->message, line, column});
  }
  Document doc;
  DocumentBuilder builder(doc);
  // Strict parsing refuses anything but whitespace after the first value.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    // The parser's position counts the characters read, so the last one read lies one before it; 0
    // stays 0 rather than wrapping.
    const std::size_t offset = builder.error_position() > 0 ? builder.error_position() - 1 : 0;
    const auto [line, column] = line_and_column(text, offset);
    return std::unexpected(ParseError{builder.error_message(), line, column});
  }
  return doc;
}

// ---- Primitive readers ----------------------------------------------------

ReadResult<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

ReadResult<std::string> read_string(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

namespace {

// Integers of type T: a float is the wrong type; an integer out of T's range
// is the wrong value.
template <typename T>
ReadResult<T> read_integer(const json& value, std::string_view expected) {
  // Tested first because is_number_integer() also holds for unsigned numbers. An integer too large
  // for 64 bits was parsed as a float and so ends as the wrong type.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // 4294967296 read as u32 exceeds 4294967295 and gives "invalid value: integer `4294967296`,
    // expected u32".
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return std::unexpected(invalid_value(value, expected));
    }
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // Negatives are refused before the cast below, which would turn -1 into the largest 64-bit
      // value.
      if (v < 0) return std::unexpected(invalid_value(value, expected));
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(value, expected));
      }
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(value, expected));
      }
    }
    return static_cast<T>(v);
  }
  return std::unexpected(invalid_type(value, expected));
}

}  // namespace

ReadResult<std::uint32_t> read_u32(const json& value) { return read_integer<std::uint32_t>(value, "u32"); }
ReadResult<std::uint64_t> read_u64(const json& value) { return read_integer<std::uint64_t>(value, "u64"); }
ReadResult<std::int32_t> read_i32(const json& value) { return read_integer<std::int32_t>(value, "i32"); }
ReadResult<std::int64_t> read_i64(const json& value) { return read_integer<std::int64_t>(value, "i64"); }

ReadResult<double> read_f64(const json& value) {
  // Integers are accepted as well; beyond 2^53 they may be rounded.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

// ---- Enumerations ---------------------------------------------------------

ReadResult<std::size_t> read_unit_variant(const json& value, std::span<const std::string_view> variants) {
  // Points into `value`, either at the string itself or at the object's only key, so nothing is
  // copied. The result is the name's index in `variants`.
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    const auto entry = value.begin();
    name = &entry.key();
    // The name is checked before the value, as for a plain string.
    bool known = false;
    for (auto v : variants) known = known || v == *name;
    if (!known) return std::unexpected(unknown_variant(*name, variants));
    if (!entry.value().is_null()) return std::unexpected(invalid_type(entry.value(), "unit"));
  } else {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == *name) return i;
  }
  // Only a plain string gets here, since an object's key was already checked.
  return std::unexpected(unknown_variant(*name, variants));
}

// ---- Records --------------------------------------------------------------

ReadResult<void> read_record(const json& value, std::string_view record_name,
                             std::span<const FieldSpec> fields, const FieldReader& read_field,
                             const DuplicateKeys& duplicates) {
  if (value.is_array()) {
    // An array gives the fields by position, in table order.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        // Skipping goes on to the end because a later field may still be required: with three
        // fields of which only the third is, a one-element array fails with "invalid length 2".
        if (!fields[i].required) continue;
        return std::unexpected(
            invalid_length(i, fmt::format("struct {} with {} elements", record_name, fields.size())));
      }
      if (auto error = read_field(i, value[i])) return std::unexpected(std::move(*error));
    }
    // Checked after the fields are read, so a bad element is reported before the excess length.
    if (value.size() > fields.size()) {
      return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", record_name)));

  std::vector<bool> seen(fields.size(), false);
  // Keys come in sorted order, not in the order of the text, which decides the fault reported
  // first.
  for (const auto& [key, field_value] : value.items()) {
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != key) ++index;
    if (index == fields.size()) continue;  // unknown keys are skipped
    // Checked before the value is read, and only for known keys; an unknown key may be repeated
    // freely.
    if (duplicates.repeated(value, key)) return std::unexpected(duplicate_field(key));
    if (auto error = read_field(index, field_value)) return std::unexpected(std::move(*error));
    seen[index] = true;
  }
  // Missing fields are looked for last, so a bad or repeated one is reported first; among several
  // missing, the first in table order is named.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required) return std::unexpected(missing_field(fields[i].name));
  }
  return {};
}

}  // namespace tindlewick::json_read
