/*
 * Runs download_model() and remove_partial_downloads() against a mock hub and a temporary folder,
 * then checks the result, the files left on disk, the events and the reported steps. The fixture
 * wires its members into services_, and a test registers its responses in hub_ before it starts a
 * download. Downloads and removals share claims_, through which a second download of a model is
 * refused and a running one keeps its partial file. Where two threads meet, HeldRemovals or a
 * stalled response holds one of them at a known point.
 */
#include "whisper/model_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "download/download_log.h"
#include "http/client_curl.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/mock_model_hub.h"
#include "support/recording_event_sink.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"

namespace tindlewick::whisper::models {
namespace {

using test_support::GeneratedBody;
using test_support::MockModelHub;
using test_support::MockResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Comes to 10,486,760 bytes; the totals and percentages expected below are worked out from it.
constexpr std::uint64_t kSize = 10'485'760 + 1000;
// The file on disk, the served body and the digest in the pointer are all generated from this one
// description, so they agree with each other.
const GeneratedBody kModel{11, kSize, "lmgg"};
const std::string kFilePath = "/wowner/whisper.cpp/resolve/main/ggml-base.en.bin";
// The same file under raw/ instead of resolve/: here the hub answers with the small LFS pointer
// that carries the digest, not with the model.
const std::string kPointerPath = "/wowner/whisper.cpp/raw/main/ggml-base.en.bin";

// The real file system, except that a removal waits, once it has begun, until
// the test lets it go on.
class HeldRemovals final : public fs::Env {
 public:
  Result<std::unique_ptr<fs::WritableFile>> new_writable_file(const std::filesystem::path& path,
                                                              mode_t mode) override {
    return base_.new_writable_file(path, mode);
  }
  Result<std::unique_ptr<fs::SequentialFile>> new_sequential_file(
      const std::filesystem::path& path) override {
    return base_.new_sequential_file(path);
  }
  Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return base_.rename_file(from, to);
  }
  // Announces that a removal has begun, then blocks until release(). The wait gives up the mutex,
  // so wait_for_removal() and release() can take it meanwhile. As released_ is never reset,
  // removals after the release go straight through.
  Result<void> remove_file(const std::filesystem::path& path) override {
    std::unique_lock lock(mutex_);
    removing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return base_.remove_file(path);
  }
  Result<void> sync_folder(const std::filesystem::path& folder) override { return base_.sync_folder(folder); }
  Result<void> create_folders(const std::filesystem::path& folder) override {
    return base_.create_folders(folder);
  }
  Result<fs::FileStatus> status(const std::filesystem::path& path) override { return base_.status(path); }
  Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder) override {
    return base_.list_folder(folder);
  }

  // Whether a removal began within a generous bound.
  bool wait_for_removal() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first wait, so a removal that began before this call is
    // noticed too. False means that the time ran out.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return removing_; });
  }
  // May be called more than once, as the flag just stays set. The test that uses it relies on
  // this: it releases by hand and again at the end of its scope.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  fs::Env& base_ = fs::posix_env();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool removing_ = false;  // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

class ModelDownloadTest : public ::testing::Test {
 protected:
  ModelDownloadTest()
      : services_{
            .folders = {.app_data_dir = [this]() -> Result<std::filesystem::path> { return app_dir(); },
                        .legacy_app_data_dir = [this]() -> std::optional<std::filesystem::path> {
                          // The legacy folder is the same as the current one, so it never names a
                          // second place that could hold models.
                          return app_dir();
                        }},
            .events = events_,
            .steps = {telemetry_, clock_, 0},
            .http = http_,
            .hub = {hub_.origin(), "wowner", "powner"},
            .validate_model_file =
                [](const std::filesystem::path& p) { return engine::validate_model_file(p); },
            .download_claims = claims_,
        } {}

  std::filesystem::path app_dir() const { return dir_.path() / "com.tindlewick.app"; }
  std::filesystem::path model_path() const { return app_dir() / "models" / "ggml-base.en.bin"; }

  // Registers both the model and its pointer, with a digest and size that match the body. With
  // chunked set, the response carries no content length, so the download can't learn the total
  // from it.
  void serve_good_model(bool chunked = false) {
    MockResponse file;
    file.generated = kModel;
    file.chunked = chunked;
    hub_.serve(kFilePath, file);
    hub_.serve(kPointerPath, MockResponse::text(200, test_support::lfs_pointer(
                                                         test_support::generated_sha256(kModel), kSize)));
  }

  test_support::TempDir dir_;
  MockModelHub hub_;
  test_support::FakeClock clock_;
  http::CurlClient http_{clock_};
  test_support::RecordingEventSink events_;
  test_support::RecordingStepReporter telemetry_;
  download::ClaimedDownloads claims_;
  // Declared last because its initializer uses the members above, hub_.origin() among them, and
  // members are built in the order of their declaration.
  DownloadModelServices services_;
};

TEST_F(ModelDownloadTest, ValidFilePresentAnswersWithoutARequest) {
  std::filesystem::create_directories(model_path().parent_path());
  std::ofstream(model_path(), std::ios::binary) << test_support::generated_bytes(kModel);
  auto result = download_model(services_, WhisperModelType::BaseEn);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, model_path().string());
  // Nothing was registered with the hub, and neither the model nor its pointer was asked for: the
  // file on disk was enough.
  EXPECT_THAT(hub_.requests(), IsEmpty());
  EXPECT_THAT(events_.names(), ElementsAre("model-download-complete"));
  EXPECT_EQ(events_.payloads("model-download-complete")[0], "Base English");
  // An answer from disk still emits the completion event, but it doesn't count as a run, so no
  // step is reported.
  EXPECT_THAT(telemetry_.steps(), IsEmpty());
}

TEST_F(ModelDownloadTest, DamagedFileIsReplacedAndTheRunReported) {
  std::filesystem::create_directories(model_path().parent_path());
  // Five bytes where the good model has over ten million: the file exists but must fail
  // validation, so that its mere presence doesn't end the call.
  std::ofstream(model_path(), std::ios::binary) << "lmgg!";
  serve_good_model();

  auto result = download_model(services_, WhisperModelType::BaseEn);

  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(*result, model_path().string());
  EXPECT_EQ(std::filesystem::file_size(model_path()), kSize);
  const auto names = events_.names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), "model-download-complete");
  const auto progress = events_.payloads("model-download-progress");
  // Together with the check on the last name, this shows that the events are progress and one
  // completion, with no failure among them.
  ASSERT_EQ(progress.size() + 1, names.size());
  for (const auto& p : progress) {
    EXPECT_EQ(p["model"], "Base English");
    EXPECT_EQ(p["total_bytes"], kSize);
    // For example, 5,243,380 of the 10,486,760 bytes must give 50.0.
    EXPECT_DOUBLE_EQ(p["percentage"].get<double>(), p["downloaded_bytes"].get<double>() / kSize * 100.0);
  }
  EXPECT_EQ(progress.back()["downloaded_bytes"], kSize);
  // Compared as text, because parsed JSON would hide the order of the keys and whether the
  // percentage is written 100.0 or 100. The doubled braces are fmt's escape for single ones, and
  // {0} puts kSize in both places.
  EXPECT_EQ(
      events_.payload_texts("model-download-progress").back(),
      fmt::format(R"({{"model":"Base English","downloaded_bytes":{0},"total_bytes":{0},"percentage":100.0}})",
                  kSize));
  const auto steps = telemetry_.steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].status, "started");
  EXPECT_EQ(steps[0].details, "Base English");
  EXPECT_EQ(steps[1].status, "completed");
  // The body served here is about 10 MB, so the 142 MB can't be a count of the bytes received; it
  // belongs to the model's own description.
  EXPECT_EQ(steps[1].details, "Base English (142 MB)");
  EXPECT_EQ(steps[0].step, "model_download");
  EXPECT_EQ(steps[1].step, "model_download");
  // The shared session id is what ties the completion to its start.
  EXPECT_EQ(steps[0].session_id, steps[1].session_id);
}

TEST_F(ModelDownloadTest, UnknownLengthGivesZeroTotalsInEveryEvent) {
  serve_good_model(/*chunked=*/true);
  ASSERT_TRUE(download_model(services_, WhisperModelType::BaseEn));
  const auto progress = events_.payloads("model-download-progress");
  ASSERT_FALSE(progress.empty());
  for (const auto& p : progress) {
    // The total stays 0 even in the last event, when the bytes received would give it, and the
    // percentage is 0.0 rather than the result of a division by zero.
    EXPECT_EQ(p["total_bytes"], 0);
    EXPECT_EQ(p["percentage"], 0.0);
  }
}

TEST_F(ModelDownloadTest, FailedRunEmitsNoCompletionAndReportsNoCompletion) {
  // Status 200 and a binary content type: neither of them gives the sign-in page away.
  MockResponse portal = MockResponse::text(200, "<!doctype html><p>sign in", "application/octet-stream");
  portal.chunked = true;  // no length, so the page is found by its first bytes
  hub_.serve(kFilePath, portal);
  auto result = download_model(services_, WhisperModelType::BaseEn);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(),
            "Model download failed: The download returned a web page instead of the model file. If you're on "
            "hotel/office Wi-Fi, sign in to the network in your browser first, then try again.");
  EXPECT_TRUE(events_.payloads("model-download-complete").empty());
  ASSERT_EQ(telemetry_.steps().size(), 1u);
  EXPECT_EQ(telemetry_.steps()[0].status, "started");
  EXPECT_FALSE(std::filesystem::exists(model_path()));
  // Whatever is left in the folder fails the test, a partial file included. The iterator throws if
  // the folder is missing, so the run must have created it before it failed.
  for (const auto& e : std::filesystem::directory_iterator(model_path().parent_path()))
    ADD_FAILURE() << e.path();
}

TEST_F(ModelDownloadTest, PartialFilesOfAnEarlierRunGoButNotThoseOfAModelDownloadingNow) {
  const auto models = model_path().parent_path();
  std::filesystem::create_directories(models);
  // Creates the file and hands its name back, so the lists below create their files as they are
  // initialized.
  const auto file = [&](const std::string& name) {
    std::ofstream(models / name, std::ios::binary) << "partial";
    return name;
  };
  // The names that go are a model's file name, a dot, a middle part and ".tmp". The middle part
  // needn't be a UUID: "1a2b" is enough.
  const std::string removed[] = {
      file("ggml-base.en.bin.0b6f1c2e-3d4a-4e5f-8a9b-0c1d2e3f4a5b.tmp"),
      file("ggml-base.en.bin.77e0c3a1-9f1b-4c2d-8e3f-4a5b6c7d8e9f.tmp"),
      file("ggml-large-v3-turbo.bin.1a2b.tmp"),
  };
  const std::string kept[] = {
      file("ggml-base.en.bin"),
      // A migration's temporary file, another program's, another model's name.
      file("ggml-base.en.bin.tmp"),
      file("notes.tmp"),
      file("ggml-base.en.bin.0b6f.partial"),
      file("other-ggml-base.en.bin.0b6f.tmp"),
  };
  // The Large v3 download runs now.
  const std::string downloading = file("ggml-large-v3.bin.5c6d7e8f-0a1b-4c2d-9e3f-4a5b6c7d8e9f.tmp");
  // This folder and the link after it have names that match the pattern, so only their kind can
  // save them: the sweep removes regular files and doesn't follow links.
  std::filesystem::create_directory(models / "ggml-small.bin.d.tmp");
  std::filesystem::create_symlink(dir_.path() / "elsewhere", models / "ggml-tiny.bin.s.tmp");
  std::ofstream(dir_.path() / "elsewhere") << "the user's";
  {
    // Stands in for a running download by holding its claim, whose key is "whisper:" and the file
    // name. The claim ends with this block, so the second sweep below finds the model free.
    auto claim = download::DownloadClaim::acquire(claims_, "whisper:ggml-large-v3.bin", "Large v3");
    ASSERT_TRUE(claim);
    remove_partial_downloads(services_);
  }
  for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(models / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(models / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(models / downloading));
  EXPECT_TRUE(std::filesystem::is_directory(models / "ggml-small.bin.d.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink(models / "ggml-tiny.bin.s.tmp"));
  // The target of the link must survive as well as the link itself.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "elsewhere"));

  // Once that download has ended, its file is an earlier run's too.
  remove_partial_downloads(services_);
  EXPECT_FALSE(std::filesystem::exists(models / downloading));
  // The sweep held no claim afterwards: the model can be downloaded.
  EXPECT_TRUE(download::DownloadClaim::acquire(claims_, "whisper:ggml-large-v3.bin", "Large v3"));
}

// At start the partial files of an earlier run go; a download of the same
// model asked for while they go waits for them and then runs, never refused.
TEST_F(ModelDownloadTest, ADownloadAskedForWhileItsPartialFilesGoWaitsForThemAndThenRuns) {
  const auto models = model_path().parent_path();
  std::filesystem::create_directories(models);
  const auto partial = models / "ggml-base.en.bin.0b6f1c2e-3d4a-4e5f-8a9b-0c1d2e3f4a5b.tmp";
  std::ofstream(partial, std::ios::binary) << "partial";
  serve_good_model();
  // In place before either thread starts, so the message that the loop below looks for can't be
  // missed.
  test_support::LogCapture log(download::kDownloadLogTarget);
  HeldRemovals files;

  auto removal = std::async(std::launch::async, [&] { remove_partial_downloads(services_, files); });
  // The download may start only after the removal is known to be under way. Started earlier, it
  // could get ahead of the sweep and would then have nothing to wait for.
  ASSERT_TRUE(files.wait_for_removal());
  auto download =
      std::async(std::launch::async, [this] { return download_model(services_, WhisperModelType::BaseEn); });
  // The futures wait for their work when destroyed, which waits for this.
  struct ReleaseAtEnd {
    HeldRemovals& files;
    // Declared after both futures, so it is destroyed before them. Without it, a failed check that
    // leaves the test early would block for ever in a future's destructor.
    ~ReleaseAtEnd() { files.release(); }
  } release_at_end{files};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends at the first of three things: the log line appears, the download finishes, or 20 seconds
  // pass. The 10 ms wait on the future is also the pause between two looks at the log.
  while (!log.contains("Base English waits for the removal of its partial files of an earlier run") &&
         download.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
  }
  // The removal is still held here, so a finished download can't have waited for it. FAIL()
  // returns from the test, which keeps get() from being called a second time on the same future.
  if (download.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const auto early = download.get();
    FAIL() << "the download did not wait: " << (early ? *early : early.error().to_string());
  }
  // The wait comes before any network use: with the removal held, not even the pointer has been
  // requested.
  EXPECT_TRUE(hub_.requests().empty());

  files.release();
  removal.get();
  const auto result = download.get();
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(*result, model_path().string());
  EXPECT_EQ(std::filesystem::file_size(model_path()), kSize);
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_THAT(events_.payloads("model-download-failed"), IsEmpty());
  // The model is named as the user knows it, never by its claim key.
  for (const auto& line : log.messages()) EXPECT_THAT(line, Not(HasSubstr("whisper:"))) << line;
}

TEST_F(ModelDownloadTest, SecondRequestForTheSameModelWhileOneRunsIsRefused) {
  serve_good_model();
  MockResponse stalled;
  stalled.generated = kModel;
  // The body stops after 4096 bytes, which keeps the first download running for as long as the
  // test needs. The pointer from serve_good_model() stays as it was.
  stalled.stall_after = 4096;
  hub_.serve(kFilePath, stalled);
  auto first =
      std::async(std::launch::async, [this] { return download_model(services_, WhisperModelType::BaseEn); });
  // Once the hub has stalled, the first download is certain to be in progress, so the second
  // request can't overtake it.
  ASSERT_TRUE(hub_.wait_for_stall(std::chrono::seconds(20)));
  auto second = download_model(services_, WhisperModelType::BaseEn);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Base English is already being downloaded. Wait for it to finish.");
  // The refusal is the caller's alone: the running download has not failed.
  EXPECT_THAT(events_.payloads("model-download-failed"), IsEmpty());
  // A released stall doesn't go on to deliver the model: the first download ends in an error,
  // which the checks below depend on.
  hub_.release_stalls();
  const auto result = first.get();
  ASSERT_FALSE(result);
  // Exactly one failure event, from the first download, and its error text is the same as the one
  // returned to the caller.
  EXPECT_THAT(events_.payloads("model-download-failed"),
              ElementsAre(nlohmann::json{{"model", "Base English"},
                                         {"engine", "Whisper"},
                                         {"model_type", "BaseEn"},
                                         {"error", result.error().to_string()}}));
}

}  // namespace
}  // namespace tindlewick::whisper::models
