#pragma once
// The one logging facade: spdlog loggers named by target (the module path,
// e.g. "tindlewick_lib::audio"), all writing through one process-wide sink and
// filtered per target.
//
// Configuration comes from two environment variables, read once at start-up
// by `init_from_env`:
//   TINDLEWICK_LOG        the filter; unset means kDefaultFilter, which gives
//                         the program's own targets ("tindlewick...") debug
//                         and everything else info.
//   TINDLEWICK_LOG_STYLE  "auto" (colour when stderr is a terminal), "always"
//                         or "never"; unset or anything else means auto.
//
// Filter syntax: comma-separated directives, blanks around each ignored:
//   <level>            the level of every target no other directive names
//   <target>=<level>   the level of targets whose name begins with <target>
//   <target>           the same with level trace (everything)
// Levels: off, error, warn, info, debug, trace (any letter case). The longest
// matching target name wins; among equal names the later directive wins; a
// target no directive matches logs nothing. A directive that cannot be read
// is reported on stderr and skipped; a filter with no usable directive at all
// logs errors of every target. A message pattern after "/" is not supported:
// it is reported and dropped, the directives before it apply. The variable replaces the default filter
// entirely: TINDLEWICK_LOG=warn silences the program's debug lines too.
//
// Lines read "[2026-01-31T12:00:00Z INFO  tindlewick_lib::audio] text".
//
// Use: a file defines its `log()` once with TW_LOGGER (the logger is looked up
// once, then kept in a function-local static),
//   TW_LOGGER("tindlewick_lib::audio");
//   log().info("[Audio] Recording started at {} Hz", rate);
// A logger that several files of an area share is named and defined in the
// area's header with TW_NAMED_LOGGER:
//   TW_NAMED_LOGGER(providers_log, "tindlewick_lib::providers");
// Loggers made before `init_from_env` take the filter and sink as soon as it
// runs. Every function here is thread-safe.

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The body both accessors share: the logger of `target`, looked up once.
#define TW_LOGGER_BODY(target)                                    \
  {                                                               \
    static auto& logger_ = ::tindlewick::logging::logger(target); \
    return logger_;                                               \
  }

// Defines `spdlog::logger& log()`, the logger of `target`, in the namespace
// where it stands (one file's; a second definition fails to link).
#define TW_LOGGER(target) [[maybe_unused]] spdlog::logger& log() TW_LOGGER_BODY(target) static_assert(true)

// Defines the inline `spdlog::logger& name()`, the logger of `target`, in
// the namespace where it stands: an area's logger, defined in a header its
// files include.
#define TW_NAMED_LOGGER(name, target) inline spdlog::logger& name() TW_LOGGER_BODY(target) static_assert(true)

namespace tindlewick::logging {

inline constexpr const char* kFilterVariable = "TINDLEWICK_LOG";
inline constexpr const char* kStyleVariable = "TINDLEWICK_LOG_STYLE";
inline constexpr std::string_view kDefaultFilter = "tindlewick=debug,info";

using Level = spdlog::level::level_enum;

class Filter {
 public:
  struct Directive {
    std::optional<std::string> target;  // nullopt: every target
    Level level;
  };

  // Reads a directive list; unreadable directives are skipped and described
  // in `warnings` (when given), e.g. "invalid logging spec 'loud', ignoring it".
  static Filter parse(std::string_view spec, std::vector<std::string>* warnings = nullptr);

  // The least severe level `target` logs at (Level::off: nothing).
  Level threshold(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const {
    return level != Level::off && level >= threshold(target);
  }

 private:
  // Ordered by target length, shortest first; equal lengths keep their order.
  std::vector<Directive> directives_;
};

enum class WriteStyle { Auto, Always, Never };

// "auto", "always" or "never" exactly; anything else is Auto.
WriteStyle parse_write_style(std::string_view text);

struct Config {
  Filter filter;
  WriteStyle style = WriteStyle::Auto;
  std::vector<std::string> warnings;
};

// The configuration the two variables' values give (nullptr: unset).
Config config_from(const char* filter_variable, const char* style_variable);

// Reads the two variables and installs a stderr sink in the chosen style.
// Called once at process start, before anything else logs.
void init_from_env();

// Installs `filter` and writes every logger's lines to `sink` from now on.
// init_from_env uses it; tests pass a capturing sink.
void install(const Filter& filter, spdlog::sink_ptr sink);

// The logger of `target`, made on first use and kept for the whole process.
// Cheap after the first call per target if the caller keeps the reference.
spdlog::logger& logger(std::string_view target);

}  // namespace tindlewick::logging
