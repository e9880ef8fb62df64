#include "audio/devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/commands.h"
#include "capture_fixture.h"
#include "support/fake_input_backend.h"
#include "support/page_answer.h"

namespace tindlewick::audio::devices {
namespace {

using test_support::FakeDevice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AudioDevices, ListsRecordingDevicesWithTheDefaultMarked) {
  struct Case {
    const char* name;
    std::vector<FakeDevice> devices;
    std::optional<int> default_index;
    std::vector<AudioDevice> expected;
  };
  const std::vector<Case> cases = {
      {"duplicates of the default name are all marked",
       {FakeDevice{"USB Mic"}, FakeDevice{"Built-in"}, FakeDevice{"USB Mic"}},
       0,
       {{"USB Mic", true}, {"Built-in", false}, {"USB Mic", true}}},
      {"output-only devices and unreadable names are left out",
       {FakeDevice{"Speakers", false}, FakeDevice{std::nullopt}, FakeDevice{"Built-in"}},
       2,
       {{"Built-in", true}}},
      {"no default device: only an empty name is marked",
       {FakeDevice{""}, FakeDevice{"Built-in"}},
       std::nullopt,
       {{"", true}, {"Built-in", false}}},
      {"a default whose name cannot be read counts as the empty name",
       {FakeDevice{std::nullopt}, FakeDevice{"Built-in"}},
       0,
       {{"Built-in", false}}},
      {"matching is exact",
       {FakeDevice{"built-in"}, FakeDevice{"Built-in"}},
       1,
       {{"built-in", false}, {"Built-in", true}}},
      {"no devices at all", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeInputBackend backend;
    backend.set_devices(c.devices, c.default_index);
    auto listed = get_audio_devices(backend);
    ASSERT_TRUE(listed.has_value()) << listed.error().to_string();
    EXPECT_EQ(*listed, c.expected);
  }
}

TEST(AudioDevices, UnreadableListFailsWithTheLibrarysDescription) {
  test_support::FakeInputBackend backend;
  backend.set_list_error("Host API not found");
  auto listed = get_audio_devices(backend);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().to_string(), "Audio error: Host API not found");
}

TEST(AudioDevices, RecordKeepsNameBeforeIsDefault) {
  nlohmann::ordered_json j = AudioDevice{"USB Mic", true};
  EXPECT_EQ(j.dump(), R"({"name":"USB Mic","is_default":true})");
}

}  // namespace
}  // namespace tindlewick::audio::devices

namespace tindlewick::audio::capture {
namespace {

class AudioCommandsTest : public CaptureFixture {
 protected:
  test_support::PageAnswer call(std::string_view name) {
    const auto commands = audio_commands(*capture, backend);
    const ipc::Command* command = ipc::find_command(commands, name);
    EXPECT_NE(command, nullptr) << name;
    return test_support::page_answer(command->invoke(nlohmann::json::object()));
  }
};

TEST_F(AudioCommandsTest, RecordAndListThroughTheCommands) {
  EXPECT_EQ(call("get_audio_devices").value().dump(),
            R"([{"name":"Built-in Microphone","is_default":true}])");
  EXPECT_EQ(call("stop_recording").error(), "Recording error: Not recording");
  EXPECT_EQ(call("start_recording").value(), nullptr);
  ASSERT_TRUE(backend.wait_until_playing());
  ASSERT_TRUE(backend.deliver(std::vector<float>{0.5f, -0.25f}));
  EXPECT_EQ(call("stop_recording").value(), nlohmann::json::parse("[0.5,-0.25]"));

  backend.set_list_error("Host API not found");
  EXPECT_EQ(call("get_audio_devices").error(), "Audio error: Host API not found");
}

}  // namespace
}  // namespace tindlewick::audio::capture
