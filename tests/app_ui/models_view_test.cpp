// The model list of the real program: a user without a model downloads one
// from the model hub (a loopback hub serving the scripted model, slowly
// enough that the progress is seen), the download becomes the active model,
// and the next dictation uses it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app_ui/hub_model.h"
#include "app_ui/screen_test.h"
#include "download/hub_config.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/mock_model_hub.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::kMainWindowTitle;
using test_support::MockModelHub;

// About 40 s for the 16 MB model: long enough to see the progress move.
constexpr std::uint64_t kHubBytesPerSecond = 400'000;

class ModelsView : public ScreenTest {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    model_ = test_support::read_all(desktop::script_model());
    ASSERT_GT(model_.size(), 10u << 20) << desktop::script_model();
    file_path_ = serve_whisper_model(hub_, "ggml-tiny.en.bin", model_, kHubBytesPerSecond);

    // The user has chosen the microphone but has no model yet.
    make_app({.linked = true, .scripted_model = true});
    model_file_ = app_->process().data_dir() / "models" / "ggml-tiny.en.bin";
    std::filesystem::remove(model_file_);
    // The program reads the hub's address when it starts.
    app_->process().set_environment(download::kModelHubVariable, hub_.origin());
    ASSERT_TRUE(start_app());
  }

  MockModelHub hub_;
  std::string model_;
  std::string file_path_;
  std::filesystem::path model_file_;
};

TEST_F(ModelsView, AModelDownloadedFromTheHubShowsItsProgressAndThenDictates) {
  ASSERT_TRUE(ui().press(in_window("push button", "Settings")));
  ASSERT_TRUE(ui().press(in_window("page tab", "Speech & Models"))) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().wait_for_text("Speech Models", window())) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("Whisper runs on the CPU in this build.", window()));
  EXPECT_NE(app_->screenshot("models-view-dark"), std::filesystem::path{});

  ASSERT_TRUE(ui().press(in_window("push button", "Download Tiny English"))) << ui().dump(kMainWindowTitle);
  // The progress card and the strip under the title bar follow the download.
  EXPECT_TRUE(ui().wait_for_text(" / 15 MB", window(), 20s)) << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_TRUE(ui().wait_for_text("Downloading Tiny English…", window())) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for(in_window("progress bar", "Downloading Tiny English")));
  EXPECT_NE(app_->screenshot("models-downloading-dark"), std::filesystem::path{});

  // Done: the progress goes, the model is on disk and active. (The strip's
  // 3-second "Model downloaded successfully" is the browser tests' to see: a
  // walk of this page's tree can outlast it.)
  EXPECT_TRUE(ui().wait_gone(in_window("progress bar", "Downloading Tiny English"), 90s))
      << ui().dump(kMainWindowTitle) << app_->log();
  ASSERT_TRUE(ui().wait_for(in_window("", "Active model"), 30s)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_gone(in_window("push button", "Download Tiny English")));
  EXPECT_EQ(hub_.request_count(file_path_), 1);
  ASSERT_TRUE(std::filesystem::exists(model_file_));
  EXPECT_EQ(std::filesystem::file_size(model_file_), model_.size());
  EXPECT_NE(app_->screenshot("models-downloaded-dark"), std::filesystem::path{});

  // The downloaded model transcribes the next dictation.
  ASSERT_TRUE(ui().press(in_window("push button", "Record")));
  ASSERT_TRUE(desktop::eventually(
      [&] { return ui().enabled(in_window("push button", "Start recording")) == true; }, 60s))
      << ui().dump(kMainWindowTitle) << app_->log();
  auto target = desktop::TargetApp::launch();
  ASSERT_TRUE(app_->dictate_into(*target));
  EXPECT_EQ(target->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence)
      << app_->log();
  EXPECT_THAT(app_->log(), ::testing::HasSubstr("Tiny English"));

  ASSERT_TRUE(app_->toggle_theme());
  ASSERT_TRUE(ui().press(in_window("push button", "Settings")));
  ASSERT_TRUE(ui().press(in_window("page tab", "Speech & Models"))) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for(in_window("", "Active model")));
  EXPECT_NE(app_->screenshot("models-view-light"), std::filesystem::path{});
}

// A download that breaks off: the strip under the title bar and the list say
// why instead of keeping its last progress, and the strip's "Try again"
// fetches the model.
TEST_F(ModelsView, ADownloadThatBreaksOffSaysSoAndTryAgainFetchesIt) {
  test_support::MockResponse breaks_off;
  breaks_off.body = model_;
  breaks_off.stall_after = 3u << 20;
  hub_.serve(file_path_, breaks_off);
  ASSERT_TRUE(ui().press(in_window("push button", "Settings")));
  ASSERT_TRUE(ui().press(in_window("page tab", "Speech & Models"))) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().press(in_window("push button", "Download Tiny English"))) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().wait_for_text("Downloading Tiny English…", window(), 20s)) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(hub_.wait_for_stall(30s));
  hub_.release_stalls();

  const std::string said = "Couldn't download Tiny English: Download incomplete (3145728 of " +
                           std::to_string(model_.size()) + " bytes). Please try again.";
  ASSERT_TRUE(ui().wait_for_text(said, window(), 30s)) << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_TRUE(ui().wait_gone(in_window("progress bar", "Downloading Tiny English"), 10s))
      << ui().dump(kMainWindowTitle);
  EXPECT_FALSE(ui().wait_for_text("Downloading Tiny English…", window(), 0ms)) << ui().dump(kMainWindowTitle);
  EXPECT_FALSE(ui().wait_for_text("Model download failed", window(), 0ms)) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("download-toast-failed-dark"), std::filesystem::path{});

  // The hub is whole again: the strip's Try again fetches the model.
  test_support::MockResponse whole;
  whole.body = model_;
  hub_.serve(file_path_, whole);
  ASSERT_TRUE(ui().press(in_window("push button", "Try again"))) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(desktop::eventually(
      [&] {
        return std::filesystem::exists(model_file_) &&
               std::filesystem::file_size(model_file_) == model_.size();
      },
      60s))
      << app_->log();
  EXPECT_TRUE(ui().wait_gone(in_window("push button", "Download Tiny English"), 30s))
      << ui().dump(kMainWindowTitle);
}

// Model files put into the models folder by hand while the program runs
// (copied from another machine): each screen that lists the models reads
// them again when it is shown, the Record view, Speech & Models and the
// main window back from the tray, so a copied model is listed as downloaded
// and made the model in use, without a download.
TEST_F(ModelsView, AModelCopiedIntoTheFolderIsListedWhenAScreenShowingTheModelsIsShown) {
  const auto models = app_->process().data_dir() / "models";
  const auto copy_in = [&](const char* file_name) {
    std::filesystem::copy_file(desktop::script_model(), models / file_name);
  };
  // No model on disk at the start: the Record view asks for a download.
  app_->stop();
  std::filesystem::remove(models / "ggml-base.en.bin");
  ASSERT_TRUE(start_app());
  ASSERT_TRUE(ui().wait_for_text("Download a model to get started", window(), 30s))
      << ui().dump(kMainWindowTitle);

  // The Record view shown again after History.
  ASSERT_TRUE(ui().press(in_window("push button", "History")));
  copy_in("ggml-tiny.en.bin");
  ASSERT_TRUE(ui().press(in_window("push button", "Record")));
  ASSERT_TRUE(ui().wait_for_text("READY WHEN YOU ARE", window(), 60s))
      << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_FALSE(ui().wait_for_text("Download a model to get started", window(), 0ms))
      << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(desktop::eventually(
      [&] { return ui().enabled(in_window("push button", "Start recording")) == true; }, 60s))
      << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_NE(app_->screenshot("record-view-copied-model-dark"), std::filesystem::path{});

  // Speech & Models shown again after another tab.
  ASSERT_TRUE(ui().press(in_window("push button", "Settings")));
  ASSERT_TRUE(ui().press(in_window("page tab", "Speech & Models"))) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for(in_window("push button", "Delete Tiny English"), 20s))
      << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for(in_window("", "Active model")));
  ASSERT_TRUE(ui().press(in_window("page tab", "General")));
  copy_in("ggml-base.en.bin");
  ASSERT_TRUE(ui().press(in_window("page tab", "Speech & Models")));
  EXPECT_TRUE(ui().wait_for(in_window("push button", "Use Base English"), 20s))
      << ui().dump(kMainWindowTitle);
  EXPECT_FALSE(ui().wait_for(in_window("push button", "Download Base English"), 0ms))
      << ui().dump(kMainWindowTitle);

  // The main window closed to the tray, and shown again by a second launch.
  ASSERT_TRUE(desktop::close_window_titled(kMainWindowTitle));
  ASSERT_TRUE(ui().wait_gone(in_window("page tab", "Speech & Models"), 20s)) << ui().dump();
  copy_in("ggml-small.en.bin");
  const pid_t second = app_->process().start({}, "second-launch.log");
  ASSERT_GT(second, 0);
  (void)test_support::AppProcess::wait_exit(second, 30s);
  ASSERT_TRUE(ui().wait_for(in_window("page tab", "Speech & Models"), 20s)) << ui().dump();
  // Its row is below the fold: listed is enough.
  const auto anywhere = [&](const char* name) {
    desktop::UiMatch match = in_window("push button", name);
    match.showing = false;
    return match;
  };
  EXPECT_TRUE(ui().wait_for(anywhere("Use Small English"), 20s)) << ui().dump(kMainWindowTitle);
  EXPECT_FALSE(ui().wait_for(anywhere("Download Small English"), 0ms)) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("models-view-copied-models-dark"), std::filesystem::path{});
  // None of them was fetched.
  EXPECT_EQ(hub_.request_count(file_path_), 0);
}

}  // namespace
}  // namespace tindlewick::app_ui
