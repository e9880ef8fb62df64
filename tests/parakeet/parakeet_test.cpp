/*
 * Drives the Parakeet model functions (download, listing, deletion, engine choice, preload and the
 * commands over them) against a mock hub and a temporary data folder. The fixture builds one
 * services_ object from its own members; the functions under test take it, and the tests then look
 * at the files on disk, the hub's requests, the recorded events and steps, the log lines and the
 * calls_ and tasks_ lists. Spawned work is queued in tasks_ and runs when a test calls it.
 * Downloads need the hub to be told its answers first, mostly through serve_table. Two plain tests
 * at the end cover the engine's fixed error and the naming helpers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "http/client_curl.h"
#include "parakeet/commands.h"
#include "parakeet/engine.h"
#include "parakeet/models.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/mock_model_hub.h"
#include "support/page_answer.h"
#include "support/recording_event_sink.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"

namespace tindlewick::parakeet::models {
namespace {

using test_support::FakeClock;
using test_support::GeneratedBody;
using test_support::MockModelHub;
using test_support::MockResponse;
using test_support::RecordingEventSink;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Captures the lines of this module's logger.
struct LogCapture : test_support::LogCapture {
  LogCapture() : test_support::LogCapture("tindlewick_lib::parakeet::models") {}
};

// Matches on a part of a line, so a test can leave out whatever the logger puts before or after
// the wanted text.
bool contains_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(wanted) != std::string::npos; });
}

// Path of a file's content on the hub. file_requests tells content requests from pointer requests
// by its "/resolve/main/" part.
std::string file_path(std::string_view name) {
  return "/powner/parakeet-tdt-0.6b-v3-onnx/resolve/main/" + std::string(name);
}
// Path of the small pointer text that states the digest and size of a large file.
std::string raw_path(std::string_view name) {
  return "/powner/parakeet-tdt-0.6b-v3-onnx/raw/main/" + std::string(name);
}

// A table of small files for the behaviours that do not depend on size; the
// decoder keeps its real size so its limits are the real ones.
constexpr std::array<ModelFile, 3> kSmallFiles{{
    {"encoder-model.int8.onnx", 200'000},
    {"decoder_joint-model.int8.onnx", 18'202'004},
    {"vocab.txt", 93'939},
}};

// Fresh state for each test. services_ is declared last because its initializer uses the other
// members, for instance by calling hub_.origin(), and members are constructed in the order of
// their declaration.
class ParakeetFixture : public ::testing::Test {
 protected:
  ParakeetFixture()
      : services_{
            .settings = {settings_mutex_, settings_},
            .data_dir = [this]() -> Result<std::filesystem::path> {
              // Read at each call, not when services_ is built, so a test can set no_data_dir_ in
              // its body and still get the error.
              if (no_data_dir_)
                return std::unexpected(TindlewickError::io("Could not find local app data directory"));
              return dir_.path() / "com.tindlewick.app";
            },
            .events = events_,
            .steps = {telemetry_, clock_, 0},
            .http = http_,
            .hub = {hub_.origin(), "wowner", "powner"},
            .cache = cache_,
            .preloading = preloading_,
            .invalidate_whisper_engine = [this] { calls_.push_back("invalidate"); },
            .preload_whisper_engine = [this] { calls_.push_back("preload whisper"); },
            .save_settings = [this] { calls_.push_back("save"); },
            .spawn = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); },
            .files = kSmallFiles,
            .download_claims = claims_,
        } {}

  // Repeats the path that the code under test has to derive from data_dir, so a change of the
  // folder name there makes the file checks fail.
  std::filesystem::path folder() const {
    return dir_.path() / "com.tindlewick.app" / "models" / "parakeet-tdt-0.6b-v3";
  }

  // Creates the model folder on demand. A size of 0 leaves an empty file, which the model check
  // treats as missing.
  void write_file(std::string_view name, std::size_t size) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / name, std::ios::binary) << std::string(size, 'x');
  }

  // The seed and the size describe the content, so a test can build the same body again later to
  // get its digest or to serve a variant of it.
  GeneratedBody body_for(const ModelFile& file, std::uint64_t seed) const {
    return {seed, file.expected_size, ""};
  }

  // Serves every file of the table with its pointer text (the vocabulary's
  // raw text is the file itself, as small files are not kept in LFS).
  void serve_table(std::span<const ModelFile> files) {
    // Seeds follow the table order: the encoder gets 100, the decoder 101 and the vocabulary 102.
    // Tests that rebuild a body with body_for rely on these numbers.
    std::uint64_t seed = 100;
    for (const auto& file : files) {
      const auto body = body_for(file, seed++);
      MockResponse response;
      response.generated = body;
      hub_.serve(file_path(file.name), response);
      if (file.name == "vocab.txt") {
        hub_.serve(raw_path(file.name), response);
      } else {
        // The pointer carries the digest and size of the very body served above, so the two agree
        // unless a test replaces one of them.
        hub_.serve(raw_path(file.name),
                   MockResponse::text(
                       200, test_support::lfs_pointer(test_support::generated_sha256(body), body.size)));
      }
    }
  }

  // The folder has to exist: directory_iterator throws when it does not. All names ending in
  // ".tmp" are returned, not just those a download makes, and in no fixed order.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename());
    return out;
  }

  // Counts requests for file contents and leaves out those for pointer texts under "/raw/main/".
  int file_requests() const {
    int n = 0;
    for (const auto& p : hub_.requests())
      if (p.find("/resolve/main/") != std::string::npos) ++n;
    return n;
  }

  TempDir dir_;
  MockModelHub hub_;
  FakeClock clock_;
  http::CurlClient http_{clock_};
  std::mutex settings_mutex_;
  settings::AppSettings settings_;
  RecordingEventSink events_;
  test_support::RecordingStepReporter telemetry_;
  state::Guarded<state::Owned<engine::ParakeetEngine>> cache_;
  std::atomic<bool> preloading_{false};
  std::vector<std::string> calls_;
  std::vector<std::function<void()>> tasks_;
  bool no_data_dir_ = false;
  download::ClaimedDownloads claims_;
  ParakeetServices services_;
};

// Runs the whole download at real sizes: 652,183,999 bytes for the encoder, 18,202,004 for the
// decoder and 93,939 for the vocabulary make 670,479,942. Progress is reported over that sum, not
// per file.
TEST_F(ParakeetFixture, DownloadsTheThreeRealSizedFilesWithProgressOverTheirSum) {
  // Replaces the small table of the fixture; serve_table must be given the same table, or the hub
  // would answer with other sizes than the download expects.
  services_.files = kFiles;
  serve_table(kFiles);

  ASSERT_TRUE(download_parakeet_model(services_));

  for (const auto& file : kFiles)
    EXPECT_EQ(std::filesystem::file_size(folder() / file.name), file.expected_size);
  // Compares content as well as size, for the smallest file. Seed 102 is the one serve_table gave
  // to the third entry.
  EXPECT_EQ(test_support::sha256_hex([&] {
              std::ifstream in(folder() / "vocab.txt", std::ios::binary);
              return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }()),
            test_support::generated_sha256(body_for(kFiles[2], 102)));
  EXPECT_THAT(temp_files(), IsEmpty());
  EXPECT_TRUE(is_downloaded(services_));

  const auto progress = events_.payloads("model-download-progress");
  ASSERT_FALSE(progress.empty());
  std::uint64_t previous = 0;
  bool saw_encoder_end = false;
  for (const auto& p : progress) {
    EXPECT_EQ(p["model"], "Parakeet TDT 0.6B v3");
    EXPECT_EQ(p["total_bytes"], 670'479'942u);
    const std::uint64_t done = p["downloaded_bytes"];
    // Strictly greater: the count must neither start again at zero for the next file nor repeat a
    // value at the border between two files.
    EXPECT_GT(done, previous);
    previous = done;
    EXPECT_LE(p["percentage"].get<double>(), 100.0);
    EXPECT_DOUBLE_EQ(p["percentage"].get<double>(), static_cast<double>(done) / 670'479'942.0 * 100.0);
    // The size of the encoder alone. An event with exactly this count shows that the end of a file
    // is reported even though more files follow.
    if (done == 652'183'999u) saw_encoder_end = true;
  }
  EXPECT_TRUE(saw_encoder_end);
  EXPECT_EQ(progress.back()["downloaded_bytes"], 670'479'942u);
  EXPECT_EQ(progress.back()["percentage"], 100.0);
  EXPECT_EQ(events_.names().back(), "model-download-complete");
  EXPECT_EQ(events_.payloads("model-download-complete"), std::vector<nlohmann::json>{"Parakeet TDT 0.6B v3"});

  const auto steps = telemetry_.steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].step, "parakeet_model_download");
  EXPECT_EQ(steps[0].status, "started");
  EXPECT_EQ(steps[1].status, "completed");
  EXPECT_EQ(steps[1].details, "parakeet-tdt-0.6b-v3-int8");
  // The shared session id is what ties the "completed" step to its "started" step.
  EXPECT_EQ(steps[0].session_id, steps[1].session_id);

  const auto list = get_available_parakeet_models(services_);
  EXPECT_EQ(list[0]["downloaded"], true);
  EXPECT_EQ(list[0]["on_disk_bytes"], 670'479'942u);
}

// Ten bytes per file are enough here: presence means that all three files exist and are not empty,
// not that they have their full size. The completion event is still sent, but no step is reported.
TEST_F(ParakeetFixture, PresentModelIsNotDownloadedAgain) {
  for (const auto& file : kSmallFiles) write_file(file.name, 10);
  ASSERT_TRUE(download_parakeet_model(services_));
  EXPECT_THAT(hub_.requests(), IsEmpty());
  EXPECT_THAT(events_.names(), ElementsAre("model-download-complete"));
  EXPECT_THAT(telemetry_.steps(), IsEmpty());
}

// One empty file makes the whole model absent. The download then requests all three files,
// including the two that already had content, and replaces the empty decoder with one of full
// size.
TEST_F(ParakeetFixture, EmptyFileMeansAbsentAndAllThreeAreFetchedAgain) {
  write_file("encoder-model.int8.onnx", 10);
  write_file("decoder_joint-model.int8.onnx", 0);
  write_file("vocab.txt", 10);
  EXPECT_FALSE(is_downloaded(services_));
  EXPECT_EQ(get_available_parakeet_models(services_)[0]["downloaded"], false);
  serve_table(kSmallFiles);
  ASSERT_TRUE(download_parakeet_model(services_));
  EXPECT_EQ(file_requests(), 3);
  EXPECT_EQ(std::filesystem::file_size(folder() / "decoder_joint-model.int8.onnx"), 18'202'004u);
}

TEST_F(ParakeetFixture, FailureOnTheSecondFileKeepsTheFirstAndNamesTheFile) {
  serve_table(kSmallFiles);
  // Served after the table, so this answer takes the place of the decoder's. The encoder comes
  // first in the table and is already finished when the error arrives.
  hub_.serve(file_path("decoder_joint-model.int8.onnx"), MockResponse::text(500, "down"));
  LogCapture logs;

  auto result = download_parakeet_model(services_);

  ASSERT_FALSE(result);
  const std::string url = hub_.origin() + file_path("decoder_joint-model.int8.onnx");
  EXPECT_EQ(result.error().to_string(), "Model download failed: HTTP 500 Internal Server Error: " + url);
  EXPECT_TRUE(contains_line(logs.lines(),
                            "error: [Parakeet] Download of decoder_joint-model.int8.onnx failed: "
                            "Model download failed: HTTP 500"));
  // The finished encoder stays under its final name, while the failed decoder leaves neither a
  // final nor a temporary file.
  EXPECT_EQ(std::filesystem::file_size(folder() / "encoder-model.int8.onnx"), 200'000u);
  EXPECT_FALSE(std::filesystem::exists(folder() / "decoder_joint-model.int8.onnx"));
  EXPECT_THAT(temp_files(), IsEmpty());
  EXPECT_TRUE(events_.payloads("model-download-complete").empty());
  // An ordered_json compared as text, so the order of the keys is checked along with their values.
  const nlohmann::ordered_json failure{{"model", "Parakeet TDT 0.6B v3"},
                                       {"engine", "Parakeet"},
                                       {"model_type", "TdtV3Int8"},
                                       {"error", result.error().to_string()}};
  EXPECT_THAT(events_.payload_texts("model-download-failed"), ::testing::ElementsAre(failure.dump()));
  // A failed download reports no second step; the failure shows in the event and the log instead.
  ASSERT_EQ(telemetry_.steps().size(), 1u);
  EXPECT_EQ(telemetry_.steps()[0].status, "started");
  const auto list = get_available_parakeet_models(services_);
  EXPECT_EQ(list[0]["downloaded"], false);
  // Bytes on disk are counted even though the model is incomplete: here it is the 200,000 of the
  // encoder alone.
  EXPECT_EQ(list[0]["on_disk_bytes"], 200'000u);
}

// The decoder's minimum is half of its 18,202,004 bytes, which is 9,101,002. The hub announces
// 9,101,001, one byte less, so this is the largest length that must be refused.
TEST_F(ParakeetFixture, AnnouncedLengthBelowTheDecoderMinimumIsRefused) {
  serve_table(kSmallFiles);
  MockResponse short_decoder;
  short_decoder.generated = GeneratedBody{5, 9'101'001, ""};
  hub_.serve(file_path("decoder_joint-model.int8.onnx"), short_decoder);
  auto result = download_parakeet_model(services_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Server reported 9101001 bytes, expected at least 9101002 \u2014 not a valid model file.");
  EXPECT_THAT(temp_files(), IsEmpty());
}

// Holds the first download open in the middle of the encoder, so that the second call surely meets
// a running one instead of depending on timing.
TEST_F(ParakeetFixture, SecondDownloadWhileOneRunsIsRefused) {
  serve_table(kSmallFiles);
  MockResponse stalled;
  // Same seed and size as in serve_table, so the body agrees with its pointer text and the cut
  // after 1000 bytes is the one thing wrong with it.
  stalled.generated = body_for(kSmallFiles[0], 100);
  stalled.stall_after = 1000;
  hub_.serve(file_path("encoder-model.int8.onnx"), stalled);

  auto first = std::async(std::launch::async, [this] { return download_parakeet_model(services_); });
  ASSERT_TRUE(hub_.wait_for_stall(std::chrono::seconds(20)));
  auto second = download_parakeet_model(services_);
  ASSERT_FALSE(second);
  EXPECT_EQ(
      second.error().to_string(),
      "Model download failed: Parakeet TDT 0.6B v3 is already being downloaded. Wait for it to finish.");
  // Looked at before the stall is released, because the first download is about to fail as well.
  // The refusal itself must send no failure event, which the page could take for the end of the
  // running download.
  EXPECT_TRUE(events_.payloads("model-download-failed").empty());
  hub_.release_stalls();
  auto result = first.get();
  ASSERT_FALSE(result);
  // After the release the answer ends where it stalled, so 1000 of the 200,000 expected bytes have
  // arrived and the download reports itself incomplete.
  EXPECT_EQ(result.error().message(), "Download incomplete (1000 of 200000 bytes). Please try again.");
  EXPECT_THAT(temp_files(), IsEmpty());
}

// Goes through three states: no folder, leftovers beside a running download, and the same
// leftovers once that download has ended.
TEST_F(ParakeetFixture, PartialFilesOfAnEarlierRunGoButNotThoseOfTheDownloadRunningNow) {
  // No model folder yet: nothing to remove, and none is made.
  remove_partial_download(services_);
  EXPECT_FALSE(std::filesystem::exists(folder()));

  // What a Quit during a download left, beside a finished file.
  write_file("vocab.txt", 10);
  write_file("vocab.download.tmp", 10);
  write_file("decoder_joint-model.int8.download.tmp", 10);
  // Ends in ".tmp" but is not the temporary name of any model file, so it must survive both
  // removals.
  write_file("notes.tmp", 10);
  // A download runs now, writing its first file.
  serve_table(kSmallFiles);
  MockResponse stalled;
  stalled.generated = body_for(kSmallFiles[0], 100);
  stalled.stall_after = 1000;
  hub_.serve(file_path("encoder-model.int8.onnx"), stalled);
  auto running = std::async(std::launch::async, [this] { return download_parakeet_model(services_); });
  ASSERT_TRUE(hub_.wait_for_stall(std::chrono::seconds(20)));
  // The hub has sent the first bytes; the download writes them a moment
  // later, into the file the removal must leave alone.
  const auto writing = folder() / "encoder-model.int8.download.tmp";
  // Waits up to 20 seconds (2000 times 10 ms) for the file to appear. Without this the removal
  // could run before there was a file to spare, and the check below would fail.
  for (int i = 0; i < 2000 && !std::filesystem::exists(writing); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // While a download runs the removal leaves everything in place, even the leftovers of files that
  // download has not reached yet.
  remove_partial_download(services_);
  EXPECT_THAT(temp_files(),
              ::testing::UnorderedElementsAre("encoder-model.int8.download.tmp", "vocab.download.tmp",
                                              "decoder_joint-model.int8.download.tmp", "notes.tmp"));
  hub_.release_stalls();
  // The stalled encoder ends short, so this download fails. Waiting for its result also makes sure
  // that it has ended before the next removal.
  ASSERT_FALSE(running.get());

  remove_partial_download(services_);
  EXPECT_THAT(temp_files(), ::testing::ElementsAre("notes.tmp"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "vocab.txt"));
}

// Whisper has to be the chosen engine before deletion works. Just the vocabulary exists here, so
// the second call also shows that the two missing files are not an error and that the folder
// itself stays.
TEST_F(ParakeetFixture, DeletionIsRefusedWhileActiveAndSkipsMissingFiles) {
  write_file("vocab.txt", 10);
  settings_.asr_engine = AsrEngineKind::Parakeet;
  auto refused = delete_parakeet_model(services_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Model download failed: Cannot delete the active Parakeet model. Switch engine first.");
  EXPECT_TRUE(std::filesystem::exists(folder() / "vocab.txt"));

  settings_.asr_engine = AsrEngineKind::Whisper;
  LogCapture logs;
  ASSERT_TRUE(delete_parakeet_model(services_));
  EXPECT_FALSE(std::filesystem::exists(folder() / "vocab.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder()));
  EXPECT_TRUE(contains_line(logs.lines(), "[Parakeet] Deleted " + (folder() / "vocab.txt").string()));
}

// Compares the dumped text, so the order of the keys counts too. With no file present
// on_disk_bytes is null, not 0.
TEST_F(ParakeetFixture, ListingWithoutFiles) {
  EXPECT_EQ(
      get_available_parakeet_models(services_).dump(),
      R"([{"model_kind":"TdtV3Int8","display_name":"Parakeet TDT 0.6B v3","size_label":"670 MB",)"
      R"("model_id":"parakeet-tdt-0.6b-v3-int8","downloaded":false,"active":false,"on_disk_bytes":null,)"
      R"("availability":null}])");
  settings_.asr_engine = AsrEngineKind::Parakeet;
  // "active" follows the engine setting alone: it is true here although nothing has been
  // downloaded.
  EXPECT_EQ(get_available_parakeet_models(services_)[0]["active"], true);
}

// Without a data folder the queries answer "not downloaded" and null, while the download passes on
// the folder's own error before it sends any request.
TEST_F(ParakeetFixture, NoDataFolder) {
  no_data_dir_ = true;
  EXPECT_FALSE(is_downloaded(services_));
  EXPECT_EQ(get_available_parakeet_models(services_)[0]["on_disk_bytes"], nullptr);
  auto result = download_parakeet_model(services_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "IO error: Could not find local app data directory");
  EXPECT_THAT(hub_.requests(), IsEmpty());
}

// The same three calls in the same order are expected for both kinds, the Whisper preload
// included. What differs is the Parakeet preload, which queues a task once Parakeet is the engine
// and its files exist.
TEST_F(ParakeetFixture, SelectingAnEngineKindAlwaysInvalidatesSavesAndPreloads) {
  set_asr_engine(services_, AsrEngineKind::Whisper);
  EXPECT_THAT(calls_, ElementsAre("invalidate", "save", "preload whisper"));
  EXPECT_EQ(get_asr_engine(services_), AsrEngineKind::Whisper);
  // The Parakeet preload has nothing to do while Whisper is the engine, so no task was queued.
  EXPECT_THAT(tasks_, IsEmpty());

  calls_.clear();
  // Needed for the task count below: with the files missing the preload would log that it skips
  // and queue nothing.
  for (const auto& file : kSmallFiles) write_file(file.name, 10);
  set_asr_engine(services_, AsrEngineKind::Parakeet);
  EXPECT_THAT(calls_, ElementsAre("invalidate", "save", "preload whisper"));
  EXPECT_EQ(settings_.asr_engine, AsrEngineKind::Parakeet);
  EXPECT_EQ(tasks_.size(), 1u);
}

// Walks through the preload's conditions in turn: wrong engine, files missing, already in
// progress. Each one ends with a log line and no new task; when none applies, preloading_ is set
// and a task is queued.
TEST_F(ParakeetFixture, PreloadIsSingleFlightAndAlwaysFailsWithTheFixedMessage) {
  LogCapture logs;
  preload_parakeet_engine(services_);
  EXPECT_THAT(tasks_, IsEmpty());
  EXPECT_TRUE(
      contains_line(logs.lines(), "info: [Parakeet][Preload] Parakeet isn't the active engine, skipping"));

  settings_.asr_engine = AsrEngineKind::Parakeet;
  preload_parakeet_engine(services_);
  EXPECT_TRUE(
      contains_line(logs.lines(), "info: [Parakeet][Preload] Parakeet TDT 0.6B v3 not downloaded, skipping"));
  EXPECT_THAT(tasks_, IsEmpty());

  for (const auto& file : kSmallFiles) write_file(file.name, 10);
  preload_parakeet_engine(services_);
  // The first task is still waiting in tasks_, so preloading_ is set and this call queues no
  // second one.
  preload_parakeet_engine(services_);
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_TRUE(preloading_);
  EXPECT_TRUE(contains_line(logs.lines(),
                            "[Parakeet][Preload] Already in progress; it will pick up the latest settings"));

  // Runs the queued task by hand on the test's thread. It fails with the engine's fixed error, and
  // still has to clear the flag and leave the cache empty.
  tasks_[0]();
  EXPECT_FALSE(preloading_);
  EXPECT_EQ(cache_.value, nullptr);
  EXPECT_TRUE(
      contains_line(logs.lines(),
                    "error: [Parakeet][Preload] Failed: Parakeet error: Parakeet engine is not available on "
                    "this platform (Windows only in this build)"));
  EXPECT_TRUE(events_.events().empty());

  // With the flag cleared a new trigger gets through again, which makes the second task in the
  // list.
  preload_parakeet_engine(services_);
  EXPECT_EQ(tasks_.size(), 2u);
}

// A task that cannot be started must not leave the flag set: every later
// trigger would then only log "Already in progress" for the rest of the run.
TEST_F(ParakeetFixture, APreloadThatCannotStartClearsItsFlagAndSaysWhy) {
  LogCapture logs;
  settings_.asr_engine = AsrEngineKind::Parakeet;
  for (const auto& file : kSmallFiles) write_file(file.name, 10);
  // Throws at the moment of starting, as std::thread does when the system has no thread to give.
  // The task never runs, so it cannot clear the flag itself.
  services_.spawn = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  preload_parakeet_engine(services_);
  EXPECT_FALSE(preloading_);
  EXPECT_TRUE(contains_line(logs.lines(), "error: [Parakeet][Preload] Failed: Spawn blocking failed: "));

  // Puts back the queueing spawn, to show that the next trigger works after the failed start.
  services_.spawn = [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
  preload_parakeet_engine(services_);
  EXPECT_EQ(tasks_.size(), 1u);
  EXPECT_TRUE(preloading_);
}

// Calls the commands by name with JSON arguments, in an order that matters: choosing Parakeet
// first is what makes the later deletion refused and the listed model active.
TEST_F(ParakeetFixture, CommandsReadTheirArgumentsAndAnswerAsTheWebSideExpects) {
  const auto commands = parakeet_commands(services_);
  auto call = [&](std::string_view name, const nlohmann::json& args) {
    const ipc::Command* command = ipc::find_command(commands, name);
    EXPECT_NE(command, nullptr) << name;
    return test_support::page_answer(command->invoke(args));
  };
  EXPECT_EQ(call("get_asr_engine", nlohmann::json::object()), test_support::PageAnswer("Whisper"));
  EXPECT_EQ(call("set_asr_engine", {{"kind", "Parakeet"}}), test_support::PageAnswer(nullptr));
  EXPECT_EQ(settings_.asr_engine, AsrEngineKind::Parakeet);
  EXPECT_EQ(call("get_asr_engine", nlohmann::json::object()), test_support::PageAnswer("Parakeet"));
  EXPECT_EQ(call("delete_parakeet_model", {{"modelKind", "TdtV3Int8"}}),
            test_support::PageAnswer(std::unexpected(
                "Model download failed: Cannot delete the active Parakeet model. Switch engine first.")));
  // "TdtV2" is not a known kind, so the arguments are refused. The missing key below is a separate
  // case with its own full message.
  EXPECT_FALSE(call("delete_parakeet_model", {{"modelKind", "TdtV2"}}).has_value());
  EXPECT_EQ(call("delete_parakeet_model", nlohmann::json::object()),
            test_support::PageAnswer(
                std::unexpected("invalid args `modelKind` for command `delete_parakeet_model`: "
                                "command delete_parakeet_model missing required key modelKind")));
  const auto list = call("get_available_parakeet_models", nlohmann::json::object());
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]["active"], true);
  // Answers null although no model file exists: a skipped preload is not an error for the caller.
  EXPECT_EQ(call("trigger_parakeet_preload", nlohmann::json::object()), test_support::PageAnswer(nullptr));

  // Downloads and preloads wait on the network and the disk: never on the main loop.
  for (const auto& command : commands) {
    const bool blocking =
        command.name == "download_parakeet_model" || command.name == "trigger_parakeet_preload";
    EXPECT_EQ(command.runs_on, blocking ? ipc::RunsOn::Runtime : ipc::RunsOn::Main) << command.name;
  }
}

// Each operation gives the same error, whatever the path, the samples or the language. The text is
// the one the preload test finds in the log.
TEST(ParakeetEngineTest, EveryOperationFailsWithTheFixedMessage) {
  const std::string text =
      "Parakeet error: Parakeet engine is not available on this platform (Windows only in this build)";
  const std::vector<float> samples(16000, 0.0f);
  EXPECT_EQ(engine::ParakeetEngine::load("/models", true).error().to_string(), text);
  EXPECT_EQ(engine::ParakeetEngine::transcribe_for_dictation("/models", samples, "en").error().to_string(),
            text);
  EXPECT_EQ(engine::ParakeetEngine::transcribe_for_test("/models", samples, "auto").error().to_string(),
            text);
}

TEST(ParakeetNamesTest, TemporaryNamesAndUrls) {
  // The last extension gives way to ".download.tmp". The ".int8" stays, as it belongs to the stem:
  // "encoder-model.int8.onnx" becomes "encoder-model.int8.download.tmp".
  EXPECT_EQ(temp_path_for("/m/encoder-model.int8.onnx"), "/m/encoder-model.int8.download.tmp");
  EXPECT_EQ(temp_path_for("/m/decoder_joint-model.int8.onnx"), "/m/decoder_joint-model.int8.download.tmp");
  EXPECT_EQ(temp_path_for("/m/vocab.txt"), "/m/vocab.download.tmp");
  // Three different values show which part goes where: the addresses contain "p" as the owner, and
  // "w" appears in neither of them.
  const download::HubConfig hub{"https://hub.example", "w", "p"};
  EXPECT_EQ(file_url(hub, "vocab.txt"),
            "https://hub.example/p/parakeet-tdt-0.6b-v3-onnx/resolve/main/vocab.txt");
  EXPECT_EQ(pointer_url(hub, "vocab.txt"),
            "https://hub.example/p/parakeet-tdt-0.6b-v3-onnx/raw/main/vocab.txt");
  // Half of the expected size, rounded down: 652,183,999 / 2 gives 326,091,999, and 93,939 / 2
  // gives 46,969 for the vocabulary.
  EXPECT_EQ(min_size(kFiles[0]), 326'091'999u);
  EXPECT_EQ(min_size(kFiles[1]), 9'101'002u);
  EXPECT_EQ(min_size(kFiles[2]), 46'969u);
}

}  // namespace
}  // namespace tindlewick::parakeet::models
