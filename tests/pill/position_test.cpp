// The pill's saved position, the on-monitor test and the default position.

#include "pill/position.h"

#include <gtest/gtest.h>

#include "support/file_contents.h"
#include "support/process_log_capture.h"
#include "support/temp_dir.h"

namespace tindlewick::pill {
namespace {

TEST(PillPositionFile, ReadsBothFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<PillPosition> want;
  };
  const Case cases[] = {
      {R"({"px":-24,"py":512})", PillPosition{-24, 512}},
      {R"([100, 200])", PillPosition{100, 200}},
      {R"({"py":2,"px":1,"monitor":"DP-1"})", PillPosition{1, 2}},
      {R"({"px":2147483647,"py":-2147483648})", PillPosition{2147483647, -2147483648}},
      {R"({"px":100})", std::nullopt},
      {R"({"px":1,"py":2,"px":3})", std::nullopt},
      {R"({"px":1.5,"py":2})", std::nullopt},
      {R"({"px":"1","py":2})", std::nullopt},
      {R"({"px":2147483648,"py":0})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"([1,2,3])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pill_position(c.text), c.want) << c.text;
  EXPECT_EQ(pill_position_json({-24, 512}), R"({"px":-24,"py":512})");
}

TEST(PillOnMonitor, OverlapByOnePixelCountsAndTheSizeFollowsEachMonitorsScale) {
  const std::vector<Monitor> one{{0, 0, 1920, 1080, 1}};
  struct Case {
    PillPosition at;
    bool want;
  };
  const Case cases[] = {
      {{100, 100}, true},   {{-299, 100}, true},  // one pixel of the 300 still on screen
      {{-300, 100}, false},                       // wholly off to the left
      {{1919, 1079}, true}, {{1920, 500}, false}, {{500, -79}, true}, {{500, -80}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(position_on_a_monitor(c.at, one), c.want) << c.at.px << "," << c.at.py;
  EXPECT_FALSE(position_on_a_monitor({0, 0}, {}));

  // A HiDPI monitor to the left of the primary: at scale 2 the pill is 600
  // physical pixels wide, so 500 pixels beyond its left edge it still shows.
  const std::vector<Monitor> two{{-3840, 0, 3840, 2160, 2}, {0, 0, 1920, 1080, 1}};
  EXPECT_TRUE(position_on_a_monitor({-4340, 100}, two));
  EXPECT_FALSE(position_on_a_monitor({-4440, 100}, two));
}

TEST(PillDefaultPosition, LeftEdgeOfThePrimaryMonitorVerticallyCentred) {
  EXPECT_EQ(default_position({0, 0, 1280, 800, 1}), (PillPosition{-12, 360}));
  // The primary monitor's own origin counts, and the size is scaled.
  const Monitor right_hidpi{1920, 200, 3840, 2160, 2};
  const auto p = default_position(right_hidpi);
  EXPECT_EQ(p, (PillPosition{1920 - 24, 200 + (2160 - 160) / 2}));
  EXPECT_TRUE(position_on_a_monitor(p, std::vector<Monitor>{right_hidpi}));
}

TEST(PillPositionFile, SavesAtomicallyAndRecoversFromDamageWithALogLine) {
  test_support::TempDir dir;
  const auto file = dir / "pill-position.json";
  test_support::ProcessLogCapture logs;
  EXPECT_EQ(load_position(file), std::nullopt);
  EXPECT_TRUE(logs.lines_containing("damaged").empty()) << "a missing file is not damage";

  save_position(file, {-24, 512});
  EXPECT_EQ(test_support::read_all(file), R"({"px":-24,"py":512})");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  EXPECT_EQ(load_position(file), (PillPosition{-24, 512}));

  test_support::write_plain(file, R"({"px":-24,"py":5)");
  EXPECT_EQ(load_position(file), std::nullopt);
  EXPECT_EQ(logs.lines_containing("[Pill] Ignoring damaged pill-position.json").size(), 1u);
}

}  // namespace
}  // namespace tindlewick::pill
