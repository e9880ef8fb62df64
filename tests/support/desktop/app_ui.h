#pragma once
// The real program with its main window on the test session's display, for
// tests that drive its pages as a user would (through the accessibility
// tree): `tindlewick` started in a home of its own, the reference backend on
// loopback as its backend, optionally a linked account (a user token issued
// by that backend and stored in the session's keyring, where the program's
// start-up finds it), optionally the scripted model installed and the paced
// file microphone chosen.
//
//   test_support::desktop::AppUi app({.linked = true});
//   app.start();
//   ASSERT_TRUE(app.reach_main_layout()) << app.ui().dump();
//   ASSERT_TRUE(app.ui().press({.role = "push button", .name = "History"}));
//   app.screenshot("history-dark");
//
// One AppUi at a time per session: the program takes the global hotkey and
// the keyring item of the account (suites using it hold the ctest resource
// lock "x11-desktop"). The destructor stops the program and removes the
// account's keyring item, so the next program started in the session is not
// linked. Not thread-safe: use it from the test's thread.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/app_process.h"
#include "support/desktop/file_microphone.h"
#include "support/desktop/scripted_model.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/ui_driver.h"
#include "support/reference_backend.h"
#include "support/temp_dir.h"

namespace tindlewick::test_support::desktop {

struct AppUiOptions {
  // A user token for this account from the backend, in the keyring before
  // the start.
  bool linked = true;
  std::string email = "ada@example.com";
  std::string display_name = "Ada Lovelace";
  // The scripted model on disk as the Base English model, the one an English
  // first run picks: the first-run flow makes it active without a download.
  // Off, the flow downloads it from the model hub (a test serves one).
  bool base_model_on_disk = true;
  // The scripted model as the downloaded Tiny English model (it transcribes
  // anything as kScriptedSentence) and the file microphone as the chosen
  // input device, speaking `sentence` when told.
  bool scripted_model = false;
  std::string sentence = "Hello world, this is a test.";
  // The main hotkey written to the settings before the start.
  std::string hotkey = "Ctrl+Shift+Space";
  // More members of the settings written before the start, as JSON text
  // without the braces ("\"processing_mode\": \"clean-up\"").
  std::string more_settings = {};
  // The test copy of the program (support/test_copy/main.cpp) in place of
  // the program: installed as <home>/install/tindlewick with the install
  // marker, so an update can replace it, reporting `version`, with the
  // reference backend as its update feed, and taking the feed's key and the
  // providers from `environment`.
  bool test_copy = false;
  std::string version = "0.6.17";
  // Environment variables of the program's runs (TW_TEST_UPDATE_ORIGIN, ...).
  std::vector<std::pair<std::string, std::string>> environment = {};
  // Another build of the program in place of this build's (a benchmark
  // comparing a build from before a change); its modules are beside it.
  std::filesystem::path program = {};
};

// What the scripted model hears in any audio.
inline constexpr const char* kScriptedSentence = kScriptText;

// The main hotkey as XTest presses it.
inline const std::vector<std::string> kMainHotkey = {"Control_L", "Shift_L", "space"};

// The title of the program's main window.
inline constexpr const char* kMainWindowTitle = "Tindlewick";

class AppUi {
 public:
  // Prepares the home, the backend and (when asked) the account, the model
  // and the microphone. Fails the current test when a part cannot be made.
  explicit AppUi(AppUiOptions options = {});
  ~AppUi();
  AppUi(const AppUi&) = delete;
  AppUi& operator=(const AppUi&) = delete;

  // Starts the program with its window shown and waits for the end of its
  // start-up. False (with the log in the failure) when it did not get there.
  bool start(const std::vector<std::string>& extra_args = {},
             std::chrono::seconds limit = std::chrono::seconds(90));

  // Stops the program (its home, storage and settings stay for a next start).
  void stop();

  // Removes the account's keyring item: the next start is not linked.
  void forget_account();

  // Passes whatever stands between the start and the main layout: the
  // account link screen (it goes by itself with a linked account; without
  // one, a claim link from the backend is opened as a browser would and the
  // program's "Link this device?" question is answered OK) and the first-run
  // flow, the quickest real way through it: the English model already on
  // disk (or downloaded from a hub the test serves), a microphone test that
  // hears nothing (twice, then "Continue anyway") or none without a
  // microphone, hotkey and auto-paste as they are, and one silent dictation
  // attempt whose failure offers to finish without testing. True once the
  // main layout (the sidebar's Record item) is shown. Each step waits for
  // what it needs (a screen, a control, a recording) up to `step_limit`;
  // the flow as a whole has no time limit, as its length follows the
  // machine's load.
  bool reach_main_layout(std::chrono::seconds step_limit = std::chrono::seconds(60));

  // Passes the account link screen only (see reach_main_layout); true once
  // it is passed, with the first-run flow or the main layout next.
  bool link_account(std::chrono::seconds step_limit = std::chrono::seconds(60));

  // Passes what stands before the first-run flow and the flow's steps as
  // reach_main_layout does, up to "Try it for real", which then waits for a
  // first dictation; true once that step is shown.
  bool reach_try_it_step(std::chrono::seconds step_limit = std::chrono::seconds(60));

  // Opens a claim link for the account of `email` (made on the backend when
  // new) as a browser would, through a second launch, and answers the
  // program's "Link this device?" with OK. False (with a failure) when the
  // question did not come within `limit`.
  bool open_claim_link(const std::string& email, const std::string& display_name,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Switches between the dark and the light theme with the Settings view's
  // theme button, then shows the Record view again. The page keeps the
  // choice for the next start.
  bool toggle_theme();

  // Saves the screen as build/test-artifacts/<name>.png; the path, or empty
  // when it could not be saved.
  std::filesystem::path screenshot(const std::string& name);

  // Presses the main hotkey (Ctrl+Shift+Space) through XTest.
  void press_hotkey();

  // One dictation into `target` as a user makes it: the target application
  // brought forward with the focus, the hotkey pressed, the microphone
  // speaking its sentence once recording runs, the hotkey again once the
  // recording has read all of it.
  // Needs `scripted_model`. Fails the current test and answers false when a
  // step does not happen; the delivered text is the target's to wait for.
  bool dictate_into(TargetApp& target, const std::vector<std::string>& chord = kMainHotkey);
  // The first half of that: recording started with `chord` and the
  // sentence heard; the recording still runs.
  bool begin_dictation_into(TargetApp& target, const std::vector<std::string>& chord = kMainHotkey);
  // How often `fragment` is in the program's log so far.
  std::size_t log_count(std::string_view fragment) const;
  // The 16 kHz samples the program's last transcription decoded, as its log
  // says; 0 before the first. With the scripted model, the final text of a
  // dictation is scripted_transcript() of it.
  std::size_t decoded_samples() const;
  // Where the test copy is installed (with `test_copy`).
  std::filesystem::path install_dir() const { return home_.path() / "install"; }
  // The test copy as built, to pack into an update archive.
  static std::filesystem::path test_copy_program();
  // The modules the program loads from beside itself (its windows, the
  // network...), as built: an install folder and an update archive carry
  // them with the program.
  static std::vector<std::filesystem::path> program_modules();

  UiDriver& ui() { return *ui_; }
  AppProcess& process() { return app_; }
  // The running program's process id, -1 when it is not running.
  pid_t pid() const { return pid_; }
  ReferenceBackend& backend() { return backend_; }
  // Only with `scripted_model`.
  LiveMicrophone& microphone() { return *mic_; }
  std::string log() const { return app_.log("app.log"); }
  // A control of the main window, by role and name (a name that contains
  // `name` when `exact` is false).
  UiMatch in_window(std::string role, std::string name, bool exact = true) const;
  // The whole main window, as the scope of a text search.
  UiMatch window() const;

 private:
  bool pass_link_screen(std::chrono::milliseconds step_limit);
  bool pass_onboarding(std::chrono::milliseconds step_limit);
  bool pass_onboarding_to_try_it(std::chrono::milliseconds step_limit);
  // Waits for a heading of the main window named `name` (or `or_name`).
  bool heading_shown(const char* name, const char* or_name, std::chrono::milliseconds step_limit);
  bool pass_mic_test(std::chrono::milliseconds step_limit);
  // Presses `chord` and waits until the recording it starts is playing.
  bool start_recording_with(const std::vector<std::string>& chord, std::chrono::milliseconds limit);

  AppUiOptions options_;
  TempDir home_;
  ReferenceBackend backend_;
  AppProcess app_;
  std::unique_ptr<LiveMicrophone> mic_;
  std::unique_ptr<UiDriver> ui_;
  pid_t pid_ = -1;
};

}  // namespace tindlewick::test_support::desktop
