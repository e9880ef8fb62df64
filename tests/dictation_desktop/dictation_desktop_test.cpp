// Whole dictations on the real desktop layer: nothing here is a fake except
// the services a dictation only reports to (telemetry, tray, pill, crash
// uploads, the rewrite, which stays off).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/desktop/file_microphone.h"
#include "support/desktop/real_dictation.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tindlewick::test {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;

using desktop::kScriptText;
using desktop::RealDictation;
const std::string kImage = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x42');

// Bash in a real xterm, with Debian's default HISTCONTROL=ignoreboth (a line
// that starts with a space is not saved) and a history file of its own in
// `dir`. Every prompt appends the lines entered since the last one to that
// file and a line to the prompts file: once there is one, bash is ready;
// one more per command run. Each line of the prompts file is the xterm's
// window (WINDOWID).
class XtermBash {
 public:
  explicit XtermBash(const std::filesystem::path& dir) : dir_(dir) {
    const std::vector<std::string> ours{
        "HISTFILE=" + (dir_ / "history").string(),
        "HISTCONTROL=ignoreboth",
        "PROMPT_COMMAND=history -a; echo \"$WINDOWID\" >> '" + (dir_ / "prompts").string() + "'",
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const bool replaced = std::ranges::any_of(ours, [&](const std::string& own) {
        return entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1);
      });
      if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), ours.begin(), ours.end());
    std::vector<std::string> args{"xterm", "-e", "bash", "--norc", "--noprofile"};
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start xterm (scripts/install-deps.sh --with-test-tools installs it)");
  }
  ~XtermBash() {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  XtermBash(const XtermBash&) = delete;
  XtermBash& operator=(const XtermBash&) = delete;

  pid_t pid() const { return pid_; }
  // Prompts drawn so far.
  std::vector<std::string> prompts() const { return lines("prompts"); }
  // The lines bash saved in its history, in order.
  std::vector<std::string> history() const { return lines("history"); }

 private:
  std::vector<std::string> lines(const std::string& name) const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / name);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

class DictationDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    // The file microphone lives in this HOME's .asoundrc, read when
    // PortAudio starts ALSA.
    ::setenv("HOME", home_.path().c_str(), 1);
    live_mic_ = std::make_unique<desktop::LiveMicrophone>(home_.path(), "Hello world, this is a test.");
    target_ = desktop::TargetApp::launch();
    state_->whisper_model_path.set(desktop::script_model().string());
    state_->app_settings.with([](settings::AppSettings& a) {
      a.use_gpu = false;
      a.selected_device = desktop::kFileMicrophoneDevice;
      a.hotkey = "Ctrl+Shift+F9";
    });
    chain_ = std::make_unique<RealDictation>(state_);
    ASSERT_TRUE(dictation::setup_hotkeys(*chain_->dictation).has_value());
    // The user's clipboard before dictating: a text and an image.
    other_.own({{"UTF8_STRING", "previous clipboard"}, {"image/png", kImage}});
  }
  void TearDown() override {
    chain_.reset();
    target_.reset();
    live_mic_.reset();
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }

  void settings(const std::function<void(settings::AppSettings&)>& change) {
    state_->app_settings.with(change);
  }

  // The hotkey as a user presses it: Ctrl and Shift held, F9 down (and up
  // unless held on).
  void press_hotkey(bool release_f9 = true) {
    desktop::press_key("Control_L", true);
    desktop::press_key("Shift_L", true);
    desktop::press_key("F9", true);
    if (!release_f9) return;
    desktop::press_key("F9", false);
    desktop::press_key("Shift_L", false);
    desktop::press_key("Control_L", false);
  }
  void release_hotkey() {
    desktop::press_key("F9", false);
    desktop::press_key("Shift_L", false);
    desktop::press_key("Control_L", false);
  }

  size_t recorded() {
    return state_->recorded_samples->with([](auto& v) { return v.size(); });
  }
  // Once recording runs, the sentence is spoken; until it has been recorded.
  void wait_for_speech() {
    ASSERT_TRUE(desktop::eventually(
        [&] { return state_->capturing.load() && !chain_->dictation->press_in_flight.load(); }, 10s));
    const auto before = recorded();
    live_mic_->speak();
    ASSERT_TRUE(desktop::eventually([&] { return recorded() >= before + live_mic_->frames(); }, 30s));
  }
  void wait_for_completion() {
    ASSERT_TRUE(
        desktop::eventually([&] { return !chain_->events.payloads("pipeline-complete").empty(); }, 60s))
        << ::testing::PrintToString(chain_->events.names());
  }

  // The names of `wanted` in the order they were emitted (each once).
  std::vector<std::string> order_of(const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const auto& name : chain_->events.names())
      if (std::ranges::find(wanted, name) != wanted.end() && std::ranges::find(out, name) == out.end())
        out.push_back(name);
    return out;
  }

  void expect_clipboard_restored() {
    EXPECT_EQ(other_.read("UTF8_STRING"), "previous clipboard");
    EXPECT_EQ(other_.read("image/png"), kImage);
  }

  std::optional<std::string> saved_home_;
  test_support::TempDir home_;
  // Paced in real time, like a real microphone: the unpaced file device
  // would hand over far more than a 30 s window within a second of a
  // recording stretched by a busy machine, and the scripted model would say
  // its sentence once per window.
  std::unique_ptr<desktop::LiveMicrophone> live_mic_;
  std::unique_ptr<desktop::TargetApp> target_;
  desktop::OtherClipboardApp other_;
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  std::unique_ptr<RealDictation> chain_;
};

TEST_F(DictationDesktopTest, HotkeyToggleDictatesIntoTheTargetByPaste) {
  press_hotkey();
  wait_for_speech();
  press_hotkey();
  wait_for_completion();
  EXPECT_EQ(target_->wait_for_text(kScriptText), kScriptText);
  const auto complete = chain_->events.payloads("pipeline-complete").at(0);
  EXPECT_EQ(complete["text"], kScriptText);
  EXPECT_EQ(complete["delivered"], true);
  EXPECT_EQ(order_of({"recording-started", "recording-stopped", "transcribing", "transcription-complete",
                      "pipeline-complete", "pipeline-timing"}),
            (std::vector<std::string>{"recording-started", "recording-stopped", "transcribing",
                                      "transcription-complete", "pipeline-complete", "pipeline-timing"}));
  EXPECT_THAT(chain_->events.names(), ::testing::Not(::testing::Contains("paste-focus-lost")));
  expect_clipboard_restored();
  EXPECT_THAT(chain_->telemetry.steps().back().details.value_or(""),
              ::testing::HasSubstr("paste_method=paste"));
}

TEST_F(DictationDesktopTest, OverrideTypesIntoTheTargetAndLeavesTheClipboardAlone) {
  settings([](auto& a) { a.paste_overrides = {{"tindlewick-target", "type"}}; });
  press_hotkey();
  wait_for_speech();
  press_hotkey();
  wait_for_completion();
  EXPECT_EQ(target_->wait_for_text(kScriptText), kScriptText);
  EXPECT_EQ(chain_->events.payloads("pipeline-complete").at(0)["delivered"], true);
  EXPECT_THAT(chain_->telemetry.steps().back().details.value_or(""),
              ::testing::HasSubstr("paste_method=type"));
  expect_clipboard_restored();
}

TEST_F(DictationDesktopTest, LiveTypingShowsTextBeforeTheStopAndEndsExact) {
  settings([](auto& a) { a.live_typing = true; });
  chain_->preload();
  press_hotkey();
  ASSERT_TRUE(desktop::eventually([&] { return state_->capturing.load(); }, 10s));
  live_mic_->speak();
  // Still recording, and the words are already in the target.
  EXPECT_EQ(target_->wait_for_text(kScriptText, 30s), kScriptText);
  EXPECT_TRUE(state_->capturing.load());
  EXPECT_FALSE(chain_->events.payloads("live-partial").empty());
  press_hotkey();
  wait_for_completion();
  // Reconciled to the final transcript, not typed twice: the sentence once
  // per 30-second window of the recording, however long a busy machine kept
  // it running. The target answers once it has handled every keystroke
  // posted before the question.
  const auto complete = chain_->events.payloads("pipeline-complete").at(0);
  const double seconds = complete["audio_duration_s"].get<double>();
  EXPECT_EQ(complete["text"], desktop::scripted_transcript(static_cast<std::size_t>(seconds * 16000)));
  EXPECT_EQ(target_->text(), complete["text"].get<std::string>());
  EXPECT_EQ(chain_->events.payloads("live-partial").back(),
            (nlohmann::json{{"committed", ""}, {"tail", ""}}));
  EXPECT_EQ(complete["delivered"], true);
  EXPECT_THAT(chain_->telemetry.steps().back().details.value_or(""), ::testing::HasSubstr("live_reconcile"));
  expect_clipboard_restored();
}

TEST_F(DictationDesktopTest, LiveTypingIntoATerminalRunsNoLineAndOnlySendPressesReturn) {
  target_.reset();
  target_ = desktop::TargetApp::launch({.window_class = "gnome-terminal", .keys = "terminal"});
  settings([](auto& a) {
    a.live_typing = true;
    // A "new line" of the user's dictionary, and the spoken send command.
    a.replacements = {{"world, ", "world\n"}, {"a test.", "a test. Send it."}};
    a.voice_commands = true;
  });
  chain_->preload();
  press_hotkey();
  ASSERT_TRUE(desktop::eventually([&] { return state_->capturing.load(); }, 10s));
  live_mic_->speak();
  // Live typing typed the words before the stop.
  EXPECT_EQ(target_->wait_for_text(kScriptText, 30s), kScriptText);
  press_hotkey();
  wait_for_completion();
  // The final text has a line break ("Hello world\nthis is a test."); the
  // correction typed it as a space, and the one Return is the send
  // command's, after the text.
  std::string sent = chain_->events.payloads("pipeline-complete").at(0)["text"].get<std::string>();
  EXPECT_THAT(sent, ::testing::StartsWith("Hello world\nthis is a test."));
  std::ranges::replace(sent, '\n', ' ');
  sent += '\n';
  EXPECT_EQ(target_->wait_for_text(sent), sent);
  EXPECT_EQ(target_->returns(), 1);
  EXPECT_THAT(chain_->telemetry.steps().back().details.value_or(""), ::testing::HasSubstr("live_reconcile"));
}

TEST_F(DictationDesktopTest, EachSentCommandIntoBashInXtermIsKeptInItsHistory) {
  target_.reset();
  test_support::TempDir shell_dir;
  XtermBash shell(shell_dir.path());
  ASSERT_TRUE(desktop::eventually([&] { return !shell.prompts().empty(); }, 20s)) << "bash never prompted";
  const std::uint64_t window = std::stoull(shell.prompts().front());
  const auto focused = [&] { return desktop::active_window() == window; };
  bool has_focus = desktop::eventually(focused, 3s);
  for (int attempt = 0; !has_focus && attempt < 5; ++attempt) {
    (void)chain_->focus->activate_app(shell.pid(), window, 500ms);
    has_focus = desktop::eventually(focused, 3s);
  }
  ASSERT_TRUE(has_focus) << "the xterm did not get the focus";

  // Each dictation becomes a command ending in a full stop, followed by the
  // spoken send command; xterm has no paste key, so it is typed.
  settings([](auto& a) { a.voice_commands = true; });
  const std::vector<std::string> commands{"echo one.", "echo two."};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i]);
    settings([&](auto& a) { a.replacements = {{kScriptText, commands[i] + " Send it."}}; });
    press_hotkey();
    wait_for_speech();
    press_hotkey();
    ASSERT_TRUE(desktop::eventually(
        [&] { return chain_->events.payloads("pipeline-complete").size() == i + 1; }, 60s));
    EXPECT_EQ(chain_->events.payloads("pipeline-complete").back()["text"], commands[i]);
    // Bash ran the line and drew its next prompt.
    ASSERT_TRUE(desktop::eventually([&] { return shell.prompts().size() == i + 2; }, 10s))
        << "prompts: " << shell.prompts().size();
  }
  EXPECT_EQ(shell.history(), commands);
}

TEST_F(DictationDesktopTest, HoldModeStopsOnRelease) {
  settings([](auto& a) { a.recording_mode = "push_to_talk"; });
  press_hotkey(false);
  wait_for_speech();
  EXPECT_TRUE(state_->capturing.load());
  release_hotkey();
  wait_for_completion();
  EXPECT_EQ(target_->wait_for_text(kScriptText), kScriptText);
  expect_clipboard_restored();
}

}  // namespace
}  // namespace tindlewick::test
