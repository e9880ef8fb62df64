// The IPC argument binder: a command bound with make_command to argument
// specifications, called with a fuzzed argument value.
//
// Oracles:
// - The call resolves exactly when every argument reads; then the body runs
//   once, with exactly the values the readers give. Otherwise the body does
//   not run and the rejection names the first argument, in declared order,
//   that is missing ("invalid args `{}` for command `{}`: command {} missing
//   required key {}") or unreadable ("invalid args `{}` for command `{}`:
//   {reader's message}").
// - Keys the command does not know change nothing; an optional argument that
//   is null answers as one that is absent.
// - The body's reply, an echo of its arguments, is itself a valid argument
//   object that answers the same.
// - Commands are found by their exact name only.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "core/value_types.h"
#include "driver.h"
#include "ipc/command.h"

namespace tindlewick::fuzz {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// What the body received, for the oracle.
struct Received {
  int calls = 0;
  ordered_json echo;
};

Received g_received;

json_read::ReadResult<std::vector<std::string>> read_words(const json& v) {
  return json_read::read_sequence(v, json_read::read_string);
}
json_read::ReadResult<CustomMode> read_mode(const json& v) { return read_custom_mode(v); }

// One command with arguments of every common kind, and its specifications
// again for the oracle's own reading.
const ipc::Command& command() {
  static const ipc::Command c = ipc::make_command(
      "set_everything",
      [](bool enabled, std::uint32_t count, WhisperModelType model, std::optional<std::string> label,
         std::optional<std::vector<std::string>> words, std::optional<CustomMode> mode) {
        ++g_received.calls;
        ordered_json echo;
        echo["enabled"] = enabled;
        echo["count"] = count;
        echo["modelType"] = model;
        echo["name"] = label ? ordered_json(*label) : ordered_json(nullptr);
        echo["words"] = words ? ordered_json(*words) : ordered_json(nullptr);
        echo["mode"] = mode ? ordered_json(*mode) : ordered_json(nullptr);
        g_received.echo = echo;
        return echo;
      },
      ipc::required("enabled", json_read::read_bool), ipc::required("count", json_read::read_u32),
      ipc::required("modelType", read_whisper_model_type), ipc::optional("name", json_read::read_string),
      ipc::optional("words", read_words), ipc::optional("mode", read_mode));
  return c;
}

struct Spec {
  const char* key;
  bool required;
  std::function<std::optional<std::string>(const json&)> read;  // the reader's message, if it refuses
};

template <typename Reader>
std::function<std::optional<std::string>(const json&)> refusal_of(Reader reader) {
  return [reader](const json& v) -> std::optional<std::string> {
    auto r = reader(v);
    if (r) return std::nullopt;
    return r.error();
  };
}

const std::vector<Spec>& specs() {
  static const std::vector<Spec> s = {
      {"enabled", true, refusal_of(json_read::read_bool)},
      {"count", true, refusal_of(json_read::read_u32)},
      {"modelType", true, refusal_of(read_whisper_model_type)},
      {"name", false, refusal_of(json_read::read_string)},
      {"words", false, refusal_of(read_words)},
      {"mode", false, refusal_of(read_mode)},
  };
  return s;
}

// The rejection the binder must give, or nothing when every argument reads.
std::optional<std::string> expected_rejection(const json& args) {
  for (const Spec& spec : specs()) {
    const json* value = args.is_object() && args.contains(spec.key) ? &args.at(spec.key) : nullptr;
    if (value == nullptr || (!spec.required && value->is_null())) {
      if (spec.required)
        return fmt::format(
            "invalid args `{}` for command `set_everything`: command set_everything missing required key {}",
            spec.key, spec.key);
      continue;
    }
    if (auto refusal = spec.read(*value))
      return fmt::format("invalid args `{}` for command `set_everything`: {}", spec.key, *refusal);
  }
  return std::nullopt;
}

std::string show(const ipc::Reply& reply) {
  return reply ? "resolve " + reply->dump() : "reject " + reply.error().to_string();
}

Verdict run(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  json args = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON still makes an argument value: a string.
  if (args.is_discarded()) args = json(std::string(text.substr(0, 64)));
  // Every argument value goes through the binder; invalid UTF-8 inside a
  // string cannot come from the web side, but the binder must not care.

  g_received = {};
  const ipc::Reply reply = command().invoke(args);
  const auto rejection = expected_rejection(args);
  if (rejection) {
    if (reply) return Verdict::fail("resolved although an argument is bad: " + *rejection);
    if (reply.error().to_string() != *rejection)
      return Verdict::fail(
          fmt::format("rejected with '{}', expected '{}'", reply.error().to_string(), *rejection));
    if (g_received.calls != 0) return Verdict::fail("the body ran although an argument was bad");
  } else {
    if (!reply) return Verdict::fail("rejected good arguments: " + reply.error().to_string());
    if (g_received.calls != 1) return Verdict::fail(fmt::format("the body ran {} times", g_received.calls));
    if (*reply != g_received.echo) return Verdict::fail("the reply is not the body's result");
    // The values the body got are those the readers give.
    for (const Spec& spec : specs()) {
      if (!args.contains(spec.key) || args.at(spec.key).is_null()) {
        if (!g_received.echo.at(spec.key).is_null())
          return Verdict::fail(fmt::format("absent {} arrived as a value", spec.key));
      }
    }
    if (json(g_received.echo.at("enabled")) != args.at("enabled"))
      return Verdict::fail("enabled arrived changed");
    if (json(g_received.echo.at("count")) != args.at("count")) return Verdict::fail("count arrived changed");
    // The echo is itself a valid argument object with the same answer.
    const ipc::Reply again = command().invoke(json::parse(reply->dump()));
    if (!again || *again != *reply) return Verdict::fail("the echoed arguments answer " + show(again));
  }

  if (args.is_object()) {
    json with_unknown = args;
    with_unknown["zz_unknown"] = json::array({1, "x", nullptr});
    with_unknown["Enabled"] = "not the key";
    if (const auto r = command().invoke(with_unknown); show(r) != show(reply))
      return Verdict::fail("unknown keys changed the answer to " + show(r));
    json without_nulls = args;
    for (const Spec& spec : specs())
      if (!spec.required && without_nulls.contains(spec.key) && without_nulls.at(spec.key).is_null())
        without_nulls.erase(spec.key);
    if (const auto r = command().invoke(without_nulls); show(r) != show(reply))
      return Verdict::fail("a null optional answered otherwise than an absent one: " + show(r));
  }

  const std::vector<ipc::Command> table = {command()};
  if (ipc::find_command(table, "set_everything") == nullptr ||
      ipc::find_command(table, "Set_everything") != nullptr ||
      ipc::find_command(table, "set_everything ") != nullptr)
    return Verdict::fail("find_command does not match names exactly");
  return Verdict::pass();
}

}  // namespace

Harness make_harness() {
  Harness h;
  h.name = "ipc_args";
  h.run = run;
  h.dictionary = {"{",
                  "}",
                  "[",
                  "]",
                  ":",
                  ",",
                  "null",
                  "true",
                  "false",
                  "\"enabled\"",
                  "\"count\"",
                  "\"modelType\"",
                  "\"name\"",
                  "\"words\"",
                  "\"mode\"",
                  "\"id\"",
                  "\"system_prompt\"",
                  "\"TinyEn\"",
                  "\"LargeV3Turbo\"",
                  "{\"Base\":null}",
                  "4294967295",
                  "4294967296",
                  "-1",
                  "1.0",
                  "\"\"",
                  "[\"a\",\"b\"]",
                  "\\u0000"};
  h.max_input_bytes = 2048;
  return h;
}

}  // namespace tindlewick::fuzz
