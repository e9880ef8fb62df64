/*
 * Checks how a filter string becomes a threshold for each log target, and how loggers obey an
 * installed filter and sink. The table tests hand their strings to config_from or Filter::parse as
 * arguments, so no environment variable has to be set. The last test goes through install, which
 * changes logging state shared by the whole process, and then reads the formatted text back from a
 * string stream.
 */
#include "core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <regex>
#include <sstream>

namespace tindlewick::logging {
namespace {

// The least severe level each target logs at, for a given filter variable.
TEST(LogFilter, VariableReplacesDefaultAndMostSpecificDirectiveWins) {
  // Rows with two matching directives show the ranking. With "info,tindlewick_lib::audio=debug"
  // the target tindlewick_lib::audio::devices matches both, and the longer name gives debug, while
  // tindlewick_lib::paste matches only the bare info. A threshold of off means that no directive
  // matched: a variable naming only the audio target silences hyper, which would log at info by
  // default.
  const struct {
    const char* variable;  // nullptr: unset
    const char* target;
    Level threshold;
  } cases[] = {
      // The default: own targets debug, everything else info.
      {nullptr, "tindlewick_lib", Level::debug},
      {nullptr, "tindlewick_lib::audio", Level::debug},
      {nullptr, "hyper::client", Level::info},
      {nullptr, "whisper_cpp", Level::info},
      // The variable replaces the default whole.
      {"warn", "tindlewick_lib::audio", Level::warn},
      {"warn", "hyper", Level::warn},
      {"tindlewick_lib::audio=trace", "tindlewick_lib::audio", Level::trace},
      {"tindlewick_lib::audio=trace", "tindlewick_lib::paste", Level::off},
      {"tindlewick_lib::audio=trace", "hyper", Level::off},
      // The longest matching target name wins, wherever it stands.
      {"info,tindlewick_lib::audio=debug", "tindlewick_lib::audio", Level::debug},
      {"info,tindlewick_lib::audio=debug", "tindlewick_lib::audio::devices", Level::debug},
      {"info,tindlewick_lib::audio=debug", "tindlewick_lib::paste", Level::info},
      {"tindlewick_lib::audio=error,tindlewick_lib=debug", "tindlewick_lib::audio", Level::err},
      {"tindlewick_lib::audio=error,tindlewick_lib=debug", "tindlewick_lib::hotkeys", Level::debug},
      {"tindlewick_lib=debug,trace", "other", Level::trace},
      // Equal names: the later directive wins.
      {"tindlewick_lib=debug,tindlewick_lib=warn", "tindlewick_lib", Level::warn},
      {"error,info", "x", Level::info},
      // A bare target means everything; level names ignore case; blanks and
      // empty directives are skipped.
      {"tindlewick_lib", "tindlewick_lib::live", Level::trace},
      {"tindlewick_lib=", "tindlewick_lib::live", Level::trace},
      {" WARN , tindlewick_lib = Debug ,,", "tindlewick_lib", Level::debug},
      {" WARN , tindlewick_lib = Debug ,,", "hyper", Level::warn},
      {"off,tindlewick_lib::paste=info", "tindlewick_lib::audio", Level::off},
      {"off,tindlewick_lib::paste=info", "tindlewick_lib::paste", Level::info},
      // Nothing usable: only errors.
      {"", "tindlewick_lib", Level::err},
      {"tindlewick_lib=loud", "tindlewick_lib", Level::err},
      // Unreadable directives are skipped, the rest applies.
      {"tindlewick_lib=loud,warn", "tindlewick_lib", Level::warn},
      {"a=b=c,debug", "a", Level::debug},
      {"warn,tindlewick_lib=debug/Recording", "tindlewick_lib::audio", Level::debug},
  };
  for (const auto& c : cases) {
    // The second argument is the style variable; null leaves it unset, so only the filter differs
    // between rows.
    const auto config = config_from(c.variable, nullptr);
    EXPECT_EQ(config.filter.threshold(c.target), c.threshold)
        << (c.variable ? c.variable : "(unset)") << " for " << c.target;
  }
}

TEST(LogFilter, ReportsUnreadableDirectives) {
  EXPECT_TRUE(config_from(nullptr, nullptr).warnings.empty());
  // The comparison fixes the order too: the pattern after the slash is reported first although it
  // stands last, then the bad directives from left to right. A bad level is quoted alone ('loud'),
  // a malformed directive whole ('a=b=c').
  EXPECT_EQ(config_from("x=loud,info,a=b=c/pat", nullptr).warnings,
            (std::vector<std::string>{"message filter 'pat' is not supported, ignoring it",
                                      "invalid logging spec 'loud', ignoring it",
                                      "invalid logging spec 'a=b=c', ignoring it"}));
}

TEST(LogFilter, EnabledComparesAgainstTheThreshold) {
  const auto filter = Filter::parse("info,tindlewick_lib=debug");
  EXPECT_TRUE(filter.enabled("tindlewick_lib::audio", Level::debug));
  // Trace is less severe than the debug threshold, so it is refused; a level equal to the
  // threshold passes.
  EXPECT_FALSE(filter.enabled("tindlewick_lib::audio", Level::trace));
  EXPECT_FALSE(filter.enabled("hyper", Level::debug));
  EXPECT_TRUE(filter.enabled("hyper", Level::err));
  // Off lies above the most severe level, so even critical is refused.
  EXPECT_FALSE(Filter::parse("off").enabled("hyper", Level::critical));
}

// Style names are case-sensitive, unlike level names: "Never" is not recognised and falls back to
// Auto.
TEST(LogStyle, ReadsTheThreeStyles) {
  const struct {
    const char* variable;
    WriteStyle style;
  } cases[] = {
      {nullptr, WriteStyle::Auto},  {"auto", WriteStyle::Auto},  {"always", WriteStyle::Always},
      {"never", WriteStyle::Never}, {"Never", WriteStyle::Auto}, {"", WriteStyle::Auto},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config_from(nullptr, c.variable).style, c.style) << (c.variable ? c.variable : "(unset)");
  }
}

TEST(Logging, LoggersFollowTheInstalledFilterAndSink) {
  // Made before the filter is installed: it must pick up both filter and sink.
  auto& early = logger("tindlewick_lib::early");
  // The sink keeps a reference to this stream, so what the loggers write can be read from out.
  std::ostringstream out;
  install(Filter::parse("info,tindlewick_lib=debug,tindlewick_lib::quiet=error"),
          std::make_shared<spdlog::sinks::ostream_sink_mt>(out));

  early.debug("[Early] made before install");
  logger("tindlewick_lib::audio").debug("[Audio] {} Hz", 48000);
  // Two directives match this target; the longer one sets error, so a warning is dropped although
  // tindlewick_lib allows debug.
  logger("tindlewick_lib::quiet").warn("[Quiet] must not appear");
  logger("hyper").debug("must not appear");
  logger("hyper").info("outside info");
  // The default logger writes under the target tindlewick_lib, so that directive lets debug
  // through.
  spdlog::debug("[Setup] through the default logger");

  const std::string text = out.str();
  EXPECT_NE(text.find("DEBUG tindlewick_lib::early] [Early] made before install\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("DEBUG tindlewick_lib::audio] [Audio] 48000 Hz\n"), std::string::npos) << text;
  // Level names are padded to five characters, hence the two spaces after INFO.
  EXPECT_NE(text.find("INFO  hyper] outside info\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DEBUG tindlewick_lib] [Setup] through the default logger\n"), std::string::npos)
      << text;
  // Both the quiet warning and the hyper debug message contain this phrase, so one search covers
  // them.
  EXPECT_EQ(text.find("must not appear"), std::string::npos) << text;
  // The whole line must match: a UTC time in full seconds, the padded level, then a target without
  // blanks or brackets.
  const std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (ERROR|WARN |INFO |DEBUG|TRACE) [^ \]]+\] .*)");
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;

  // The same target gives the same logger; spdlog::get finds it too.
  EXPECT_EQ(&logger("tindlewick_lib::audio"), &logger("tindlewick_lib::audio"));
  EXPECT_EQ(spdlog::get("tindlewick_lib::audio").get(), &logger("tindlewick_lib::audio"));

  // Installing again re-filters loggers that already exist.
  install(Filter::parse("warn"), std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  // The second sink writes to the same stream, so the earlier text has to go before the check for
  // silence.
  out.str("");
  // Info passed for this target under the first filter, whose threshold was debug; under warn it
  // must not.
  logger("tindlewick_lib::audio").info("now filtered");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tindlewick::logging
