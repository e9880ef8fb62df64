/*
 * Turns a list of directives into per-target levels and hands out spdlog loggers that all write
 * through one distributing sink. Filter::parse leaves the directives sorted by target length, so
 * threshold can scan from the back and stop at the first match. A logger copies its level from the
 * registry's filter when it is made, and install sets it again on those that already exist, so
 * either may happen first. The registry's mutex guards the filter and the list of loggers.
 */
#include "core/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/ascii.h"

namespace tindlewick::logging {
namespace {

std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kLevels[] = {
      {"off", Level::off},   {"error", Level::err},   {"warn", Level::warn},
      {"info", Level::info}, {"debug", Level::debug}, {"trace", Level::trace},
  };
  for (const auto& [name, level] : kLevels) {
    // The sizes are compared first because this form of equal reads as many characters from name
    // as text has. Only text is folded, since the table is already lower case: "WARN" matches,
    // "warning" does not.
    if (text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      return level;
    }
  }
  return std::nullopt;
}

// Upper-case level padded to five, as in "INFO " and "DEBUG".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text;
    switch (msg.level) {
      case Level::trace:
        text = "TRACE";
        break;
      case Level::debug:
        text = "DEBUG";
        break;
      case Level::info:
        text = "INFO ";
        break;
      case Level::warn:
        text = "WARN ";
        break;
      // Critical has no label of its own and prints as ERROR.
      default:
        text = "ERROR";
        break;
    }
    dest.append(text.data(), text.data() + text.size());
  }
  // A pattern formatter clones its custom flags when it is cloned itself, which the distributing
  // sink does for each sink under it.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag must be added before the pattern is set, because setting it compiles the pattern and
  // looks up '*' then. The literal Z holds because the formatter is built with UTC time.
  formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%dT%H:%M:%SZ %^%*%$ %n] %v");
  return formatter;
}

// The process-wide state: the filter and the one sink every logger writes to.
// The distributing sink stays the same object for the whole process, so
// loggers made before `install` follow whatever sink is installed later.
struct Registry {
  std::mutex mutex;
  Filter filter = Filter::parse(kDefaultFilter);
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    dist->add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    dist->set_formatter(line_formatter());
    return dist;
  }();
  std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers may be used during exit
  return *r;
}

// Called with r.mutex held.
std::shared_ptr<spdlog::logger> find_or_make(Registry& r, std::string_view target) {
  for (const auto& l : r.loggers) {
    if (l->name() == target) return l;
  }
  auto made = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  made->set_level(r.filter.threshold(target));
  r.loggers.push_back(made);
  // Also reachable as spdlog::get(target); a name someone registered first
  // keeps theirs.
  try {
    spdlog::register_logger(made);
  } catch (const spdlog::spdlog_ex&) {
  }
  return made;
}

}  // namespace

Filter Filter::parse(std::string_view spec, std::vector<std::string>* warnings) {
  Filter filter;
  const auto warn = [&](std::string text) {
    if (warnings != nullptr) warnings->push_back(std::move(text));
  };
  // "directives/pattern" filters messages by a pattern elsewhere; this
  // program does not filter message text, so the pattern is dropped.
  if (const auto slash = spec.find('/'); slash != std::string_view::npos) {
    warn(fmt::format("message filter '{}' is not supported, ignoring it", spec.substr(slash + 1)));
    // Cutting at the first slash leaves "info" of "info/text".
    spec = spec.substr(0, slash);
  }
  std::size_t start = 0;
  // A start one past the size ends the loop. A trailing comma or an empty spec therefore gives one
  // last empty part, which is skipped.
  while (start <= spec.size()) {
    const auto comma = spec.find(',', start);
    const auto part = trim_ascii(
        spec.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
    if (part.empty()) continue;

    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A bare word that is no level name counts as a target: "loud" alone logs that target at
      // trace, while "x=loud" is reported and skipped.
      if (auto level = parse_level(part)) {
        filter.directives_.push_back({std::nullopt, *level});
      } else {
        filter.directives_.push_back({std::string(part), Level::trace});
      }
      continue;
    }
    // The name may be empty: "=info" stores an empty target, which is a prefix of every name and
    // so acts like a bare level.
    const auto target = trim_ascii(part.substr(0, eq));
    const auto rest = trim_ascii(part.substr(eq + 1));
    if (rest.find('=') != std::string_view::npos) {
      warn(fmt::format("invalid logging spec '{}', ignoring it", part));
      continue;
    }
    if (rest.empty()) {
      filter.directives_.push_back({std::string(target), Level::trace});
      continue;
    }
    auto level = parse_level(rest);
    if (!level) {
      warn(fmt::format("invalid logging spec '{}', ignoring it", rest));
      continue;
    }
    filter.directives_.push_back({std::string(target), *level});
  }
  if (filter.directives_.empty()) filter.directives_.push_back({std::nullopt, Level::err});
  // The sort must be stable so that, among names of equal length, the later directive stays nearer
  // the back, where threshold looks first. "tindlewick=debug,info" becomes info (length 0), then
  // tindlewick (length 10).
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) {
                     return (a.target ? a.target->size() : 0) < (b.target ? b.target->size() : 0);
                   });
  return filter;
}

Level Filter::threshold(std::string_view target) const {
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    // This is a plain prefix test with no regard to "::", so "tindlewick" also covers
    // "tindlewick_lib::audio". A directive without a target matches everything, but sorts to the
    // front and is reached after the longer names.
    if (!it->target || target.starts_with(*it->target)) return it->level;
  }
  return Level::off;
}

WriteStyle parse_write_style(std::string_view text) {
  if (text == "always") return WriteStyle::Always;
  if (text == "never") return WriteStyle::Never;
  return WriteStyle::Auto;
}

Config config_from(const char* filter_variable, const char* style_variable) {
  Config config;
  // Unset and empty differ: nullptr takes the default filter, while an empty text parses to no
  // directives and so to errors only.
  config.filter = Filter::parse(
      filter_variable != nullptr ? std::string_view(filter_variable) : kDefaultFilter, &config.warnings);
  if (style_variable != nullptr) config.style = parse_write_style(style_variable);
  return config;
}

void init_from_env() {
  const auto config = config_from(std::getenv(kFilterVariable), std::getenv(kStyleVariable));
  spdlog::color_mode mode = spdlog::color_mode::automatic;
  if (config.style == WriteStyle::Always) mode = spdlog::color_mode::always;
  if (config.style == WriteStyle::Never) mode = spdlog::color_mode::never;
  install(config.filter, std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode));
  // Warnings go straight to stderr rather than through a logger, so even a filter of "off" does
  // not hide them.
  for (const auto& warning : config.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
}

void install(const Filter& filter, spdlog::sink_ptr sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The filter is stored first because the loop and find_or_make below both take their levels from
  // it.
  r.filter = filter;
  r.sink->set_sinks({std::move(sink)});
  // The formatter is handed to the sinks present at the time of the call, so it is set again after
  // the new sink is in place.
  r.sink->set_formatter(line_formatter());
  for (const auto& l : r.loggers) l->set_level(r.filter.threshold(l->name()));
  // Code that logs through spdlog's default logger lands under the program's
  // root target.
  spdlog::set_default_logger(find_or_make(r, "tindlewick_lib"));
}

spdlog::logger& logger(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The reference stays valid after the lock is released, since the registry shares ownership of
  // the logger and never removes one.
  return *find_or_make(r, target);
}

}  // namespace tindlewick::logging
