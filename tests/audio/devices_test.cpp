/*
 * Checks how the input devices a backend reports become the list a user picks from, first through
 * direct calls and then through the commands that answer the page in JSON. A fake backend supplies
 * the names, the default index and a failing list. The table tests compare whole lists, so order
 * counts as well as content. The fixture near the end keeps capture, backend and state alive
 * between the commands of a test, so one command sees what an earlier one changed.
 */
#include "audio/devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/commands.h"
#include "audio/device_names.h"
#include "capture_fixture.h"
#include "support/fake_input_backend.h"
#include "support/page_answer.h"

namespace tindlewick::audio::devices {

// Failures name the devices instead of dumping their bytes.
void PrintTo(const AudioDevice& device, std::ostream* os) {
  *os << "{\"" << device.name << "\", " << (device.is_default ? "default" : "-") << ", \"" << device.label
      << "\"}";
}

namespace {

using test_support::FakeDevice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The default is matched by name, not by position: in the first row indexes 0 and 2 are both USB
// Mic, and the single entry left is marked. Without a default name the comparison uses the empty
// string, so a device named "" is marked.
TEST(AudioDevices, ListsRecordingDevicesWithTheDefaultMarked) {
  struct Case {
    const char* name;
    std::vector<FakeDevice> devices;
    // Counts positions in the row's full device list, before anything is left out: index 2 in the
    // second row is Built-in, which ends up as the sole entry.
    std::optional<int> default_index;
    std::vector<AudioDevice> expected;
  };
  const std::vector<Case> cases = {
      // Capture finds a device by its name: a second one of that name could
      // never be chosen, so the name is listed once.
      {"a name listed twice shows once, marked when it is the default's",
       {FakeDevice{"USB Mic"}, FakeDevice{"Built-in"}, FakeDevice{"USB Mic"}},
       0,
       {{"USB Mic", true, "USB Mic"}, {"Built-in", false, "Built-in"}}},
      {"output-only devices and unreadable names are left out",
       {FakeDevice{"Speakers", false}, FakeDevice{std::nullopt}, FakeDevice{"Built-in"}},
       2,
       {{"Built-in", true, "Built-in"}}},
      {"no default device: only an empty name is marked",
       {FakeDevice{""}, FakeDevice{"Built-in"}},
       std::nullopt,
       {{"", true, ""}, {"Built-in", false, "Built-in"}}},
      {"a default whose name cannot be read counts as the empty name",
       {FakeDevice{std::nullopt}, FakeDevice{"Built-in"}},
       0,
       {{"Built-in", false, "Built-in"}}},
      {"matching is exact",
       {FakeDevice{"built-in"}, FakeDevice{"Built-in"}},
       1,
       {{"built-in", false, "built-in"}, {"Built-in", true, "Built-in"}}},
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

// A trailing (hw:card,device) becomes the address and the text before it the label. The suffix
// counts if both parts are numbers, it ends the name and some text precedes it. The rows with
// hw:x,0, with "spare" at the end and with a bare (hw:0,0) each break one of these rules, so the
// name stays whole and the address is empty.
TEST(AudioDevices, ReadableNames) {
  struct Case {
    const char* listed;
    const char* shown;
    const char* address;
  };
  const Case cases[] = {
      {"HDA Intel PCH: ALC3246 Analog (hw:0,0)", "HDA Intel PCH: ALC3246 Analog", "hw:0,0"},
      {"Blue Snowball: USB Audio (hw:12,3)", "Blue Snowball: USB Audio", "hw:12,3"},
      // A card whose device has no name of its own, or the card's name again.
      {"USB PnP Sound Device: - (hw:1,0)", "USB PnP Sound Device", "hw:1,0"},
      {"C-Media USB: C-Media USB (hw:2,0)", "C-Media USB", "hw:2,0"},
      {"Loopback: Loopback PCM (hw:3,1)", "Loopback: Loopback PCM", "hw:3,1"},
      {"default", "System default", ""},
      {"sysdefault", "Default sound card", ""},
      {"dsnoop", "Default sound card (shared)", ""},
      {"pulse", "PulseAudio", ""},
      {"pipewire", "PipeWire", ""},
      {"jack", "JACK", ""},
      // What is not one of those reads as listed.
      {"testmic", "testmic", ""},
      {"samplerate", "samplerate", ""},
      {"Studio (hw:x,0)", "Studio (hw:x,0)", ""},
      {"Studio (hw:1,0) spare", "Studio (hw:1,0) spare", ""},
      {"(hw:0,0)", "(hw:0,0)", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    EXPECT_EQ(readable_device_name(c.listed), c.shown);
    EXPECT_EQ(hardware_address(c.listed), c.address);
  }
}

// A route such as sysdefault or dsnoop is left out while a real device remains. It stays if it is
// the stored choice, or if the list would otherwise be empty; then the default is preferred to the
// first entry. From sysdefault, pulse and default, with default as the default device, just
// default is left.
TEST(AudioDevices, EachMicrophoneOnceWithoutAlsaRoutesToTheSameDevices) {
  const auto devices = [](std::initializer_list<const char*> names) {
    std::vector<InputDevice> out;
    // The id is the vector's size before the push, so ids run 0, 1, 2 in list order.
    for (const char* name : names) out.push_back({static_cast<int>(out.size()), std::string(name), true});
    return out;
  };
  // What PortAudio lists on a laptop whose sound server runs (inputs only).
  const auto laptop = devices({"HDA Intel PCH: ALC3246 Analog (hw:0,0)", "sysdefault", "samplerate",
                               "speexrate", "pulse", "pipewire", "upmix", "vdownmix", "dsnoop", "default"});
  struct Case {
    const char* name;
    std::vector<InputDevice> all;
    // Empty when there is no default device. If the default itself is filtered out, as in the
    // first laptop row, no entry is marked.
    std::string default_name;
    std::optional<std::string> stored;
    std::vector<AudioDevice> expected;
  };
  // Labels must tell entries apart. Two cards that both read USB Audio Device get their addresses
  // appended; the webcam beside them is already unique and does not. The label of jack would
  // collide with a device really named JACK, and with no address to append it falls back to the
  // listed name.
  const std::vector<Case> cases = {
      {"the laptop: its microphone, the default route only as the default entry",
       laptop,
       "default",
       std::nullopt,
       {{"HDA Intel PCH: ALC3246 Analog (hw:0,0)", false, "HDA Intel PCH: ALC3246 Analog"}}},
      {"a stored alias stays listed, by its readable name",
       laptop,
       "default",
       "pulse",
       {{"HDA Intel PCH: ALC3246 Analog (hw:0,0)", false, "HDA Intel PCH: ALC3246 Analog"},
        {"pulse", false, "PulseAudio"}}},
      {"a stored system default stays listed, marked",
       laptop,
       "default",
       "default",
       {{"HDA Intel PCH: ALC3246 Analog (hw:0,0)", false, "HDA Intel PCH: ALC3246 Analog"},
        {"default", true, "System default"}}},
      {"a stored device that is not plugged in adds nothing",
       laptop,
       "default",
       "USB PnP Sound Device: Audio (hw:1,0)",
       {{"HDA Intel PCH: ALC3246 Analog (hw:0,0)", false, "HDA Intel PCH: ALC3246 Analog"}}},
      {"the sound server is a choice of its own where no default route is listed",
       devices({"pulse", "USB PnP Sound Device: Audio (hw:1,0)"}),
       "pulse",
       std::nullopt,
       {{"pulse", true, "PulseAudio"},
        {"USB PnP Sound Device: Audio (hw:1,0)", false, "USB PnP Sound Device: Audio"}}},
      {"devices the user defined are their own",
       devices({"testmic", "default", "front:CARD=PCH,DEV=0"}),
       "default",
       std::nullopt,
       {{"testmic", false, "testmic"}}},
      {"only routes: the default stays, so a machine that records has a microphone",
       devices({"sysdefault", "pulse", "default"}),
       "default",
       std::nullopt,
       {{"default", true, "System default"}}},
      {"only routes and no default device: the first stays",
       devices({"sysdefault", "dsnoop"}),
       "",
       std::nullopt,
       {{"sysdefault", false, "Default sound card"}}},
      {"two of the same microphone keep their addresses apart",
       devices({"USB Audio Device: - (hw:1,0)", "USB Audio Device: - (hw:2,0)", "Webcam: Mic (hw:3,0)"}),
       "USB Audio Device: - (hw:2,0)",
       std::nullopt,
       {{"USB Audio Device: - (hw:1,0)", false, "USB Audio Device (hw:1,0)"},
        {"USB Audio Device: - (hw:2,0)", true, "USB Audio Device (hw:2,0)"},
        {"Webcam: Mic (hw:3,0)", false, "Webcam: Mic"}}},
      {"a name that reads like another device keeps its own name",
       devices({"JACK", "jack"}),
       "",
       std::nullopt,
       {{"JACK", false, "JACK"}, {"jack", false, "jack"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choosable_devices(c.all, c.default_name, c.stored), c.expected);
  }
}

// An unreadable list is an error, unlike the successful empty list of a machine without devices.
// The backend gives the bare description and to_string puts "Audio error: " in front.
TEST(AudioDevices, UnreadableListFailsWithTheLibrarysDescription) {
  test_support::FakeInputBackend backend;
  backend.set_list_error("Host API not found");
  auto listed = get_audio_devices(backend);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().to_string(), "Audio error: Host API not found");
}

TEST(AudioDevices, RecordKeepsNameBeforeIsDefaultBeforeLabel) {
  // ordered_json keeps insertion order, whereas plain nlohmann::json would sort the keys to
  // is_default, label, name and fail the text comparison.
  nlohmann::ordered_json j = AudioDevice{"USB Mic (hw:1,0)", true, "USB Mic"};
  EXPECT_EQ(j.dump(), R"json({"name":"USB Mic (hw:1,0)","is_default":true,"label":"USB Mic"})json");
}

}  // namespace
}  // namespace tindlewick::audio::devices

namespace tindlewick::audio::capture {
namespace {

class AudioCommandsTest : public CaptureFixture {
 protected:
  // Runs a command by name with an empty argument object. The command table is rebuilt for each
  // call, yet calls still affect one another because capture, backend and state belong to the
  // fixture.
  test_support::PageAnswer call(std::string_view name) {
    const auto commands = audio_commands(*capture, backend, *state);
    const ipc::Command* command = ipc::find_command(commands, name);
    EXPECT_NE(command, nullptr) << name;
    return test_support::page_answer(command->invoke(nlohmann::json::object()));
  }
};

// The order matters: stop must fail while nothing records, then start, deliver and stop form one
// recording. The list error is set last so that the first listing succeeds.
TEST_F(AudioCommandsTest, RecordAndListThroughTheCommands) {
  EXPECT_EQ(call("get_audio_devices").value().dump(),
            R"([{"name":"Built-in Microphone","is_default":true,"label":"Built-in Microphone"}])");
  EXPECT_EQ(call("stop_recording").error(), "Recording error: Not recording");
  EXPECT_EQ(call("start_recording").value(), nullptr);
  ASSERT_TRUE(backend.wait_until_playing());
  ASSERT_TRUE(backend.deliver(std::vector<float>{0.5f, -0.25f}));
  EXPECT_EQ(call("stop_recording").value(), nlohmann::json::parse("[0.5,-0.25]"));

  backend.set_list_error("Host API not found");
  EXPECT_EQ(call("get_audio_devices").error(), "Audio error: Host API not found");
}

TEST_F(AudioCommandsTest, TheStoredChoiceStaysListedByItsReadableName) {
  // Index 2 makes "default" the default device. As a route it is left out, so the webcam is listed
  // alone and unmarked.
  backend.set_devices({test_support::FakeDevice{"Webcam: Mic (hw:1,0)"}, test_support::FakeDevice{"pulse"},
                       test_support::FakeDevice{"default"}},
                      2);
  EXPECT_EQ(call("get_audio_devices").value().dump(),
            R"json([{"name":"Webcam: Mic (hw:1,0)","is_default":false,"label":"Webcam: Mic"}])json");
  // With the same devices present, storing pulse brings it into the next answer, unmarked because
  // "default" is still the default device.
  state->app_settings.with([](auto& settings) { settings.selected_device = "pulse"; });
  EXPECT_EQ(call("get_audio_devices").value().dump(),
            R"json([{"name":"Webcam: Mic (hw:1,0)","is_default":false,"label":"Webcam: Mic"},)json"
            R"({"name":"pulse","is_default":false,"label":"PulseAudio"}])");
}

}  // namespace
}  // namespace tindlewick::audio::capture
