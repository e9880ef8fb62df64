/*
 * Checks the gathered command list against the command table without starting the program. A
 * fixture builds the application's services over fakes, the test passes them to gather_commands,
 * and the result is compared with the table both by its mismatches and by its size. No command is
 * run.
 */
#include "shell/gather_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_accessibility.h"
#include "support/fake_clock.h"
#include "support/fake_desktop_focus.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_http_client.h"
#include "support/fake_input_backend.h"
#include "support/fake_key_injector.h"
#include "support/fake_main_loop.h"
#include "support/fake_message_dialogs.h"
#include "support/fake_pasteboard.h"
#include "support/fake_program_launcher.h"
#include "support/fake_secret_store.h"
#include "support/fake_url_opener.h"
#include "support/recording_crash_uploader.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "web_host/command_table.h"
#include "web_host/event_hub.h"

namespace tindlewick::shell {
namespace {

using namespace test_support;

// The application's services over fakes, with the data folders in a
// temporary home: no process, no display.
class FakeApplication {
 public:
  // dir_ is declared before home_, so the temporary path exists when HOME is set to it.
  // XDG_DATA_HOME is overridden as well, because by the XDG convention it takes precedence over a
  // folder derived from HOME.
  FakeApplication() : home_("HOME", dir_.path().c_str()), data_("XDG_DATA_HOME", nullptr) {
    auto accessibility = std::make_unique<FakeAccessibility>();
    // The injector takes a reference to the accessibility fake, so it is built before the pointer
    // is moved. The move hands over ownership but leaves the object at its address.
    platform_.injector = std::make_unique<FakeKeyInjector>(*accessibility);
    platform_.accessibility = std::move(accessibility);
    platform_.urls = std::make_unique<FakeUrlOpener>();
    platform_.dialogs = std::make_unique<FakeMessageDialogs>();
    platform_.launcher = std::make_unique<FakeProgramLauncher>();
    platform_.secrets = std::make_unique<FakeSecretBackend>(std::make_shared<FakeKeyring>());
    platform_.shortcuts = std::make_unique<FakeGlobalShortcuts>();
    platform_.focus = std::make_unique<FakeDesktopFocus>(clock_);
    platform_.audio = std::make_unique<FakeInputBackend>();
    platform_.pasteboard = std::make_unique<FakePasteboard>();
    services_ = std::make_unique<AppServices>(
        ServiceInputs{
            .config = builtin_program_config(),
            .args = {"tindlewick"},
            .clock = clock_,
            .http = http_,
            .crash_uploads = crash_uploads_,
            .state = state::AppState::create(),
            .loop = loop_,
            .events = events_,
            .pool = pool_,
            .timers = timers_,
            .end_process = [](int) {},
            .process_id = 42,
            .backend_url = {},
            .gpu_sentinel = std::nullopt,
            .gpu = whisper::engine::GpuPresence::Absent,
        },
        platform_);
  }

  AppServices& services() { return *services_; }

 private:
  // Declaration order matters: http_ and timers_ take clock_, events_ takes loop_, and timers_
  // also takes pool_.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv data_;
  FakeClock clock_;
  FakeHttpClient http_{clock_};
  RecordingCrashUploader crash_uploads_;
  FakeMainLoop loop_;
  web_host::EventHub events_{loop_};
  runtime::WorkerPool pool_{2, std::chrono::seconds(1)};
  runtime::TimerService timers_{clock_, pool_};
  Platform platform_;
  // Declared last, so it is destroyed first, while the fakes and platform_ still exist. A pointer
  // lets the constructor fill platform_ before the services are built.
  std::unique_ptr<AppServices> services_;
};

TEST(GatherCommands, GathersEveryCommandOfTheTableOnceWithItsThreadAndKeys) {
  FakeApplication app;
  const auto commands = gather_commands(app.services());
  EXPECT_THAT(web_host::command_table_mismatches(commands), ::testing::IsEmpty());
  // The expected count comes from the table itself, so adding a command needs no new number here.
  EXPECT_EQ(commands.size(), web_host::command_specs().size());
}

}  // namespace
}  // namespace tindlewick::shell
