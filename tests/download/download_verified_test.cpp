/*
 * Checks the verified model download end to end against an in-process hub, then its head check,
 * error mapping, progress JSON and download claims on their own. The fixture keeps a good model at
 * the destination, so each refused download can be shown to leave it untouched and to remove its
 * temporary file. A run first looks up the expected digest from the hub's pointer text, then
 * streams the file through the size, type, magic and digest checks while progress calls are
 * recorded. Stalls are driven by a fake clock shared with the HTTP client, which moves only after
 * the hub reports that it has stopped sending.
 */
#include "download/download_verified.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "core/uuid.h"
#include "download/download_claim.h"
#include "download/download_progress.h"
#include "download/lfs_pointer.h"
#include "http/client_curl.h"
#include "support/fake_clock.h"
#include "support/faulty_env.h"
#include "support/log_capture.h"
#include "support/mock_model_hub.h"
#include "support/temp_dir.h"

namespace tindlewick::download {
namespace {

using test_support::FakeClock;
using test_support::GeneratedBody;
using test_support::MockModelHub;
using test_support::MockResponse;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The smallest size the runs accept, 10 MiB. The "expected at least 10485760" text in the scenario
// table spells this number out, so the two must change together.
constexpr std::uint64_t kMinSize = 10'485'760;
// 10489873 bytes: just over the minimum, and the odd 17 keeps the length from being a multiple of
// 4096, so the last block is a partial one.
constexpr std::uint64_t kModelSize = kMinSize + 4096 + 17;
const std::string kFilePath = "/owner/whisper.cpp/resolve/main/ggml-base.en.bin";
const std::string kPointerPath = "/owner/whisper.cpp/raw/main/ggml-base.en.bin";

// Both bodies have the same length and the same opening bytes, so size and magic checks cannot
// tell them apart; only the digest can.
const GeneratedBody kModel{7, kModelSize, "lmgg"};
const GeneratedBody kOtherModel{8, kModelSize, "lmgg"};

// Reads the whole file in binary mode and hashes it. A file that cannot be opened gives the digest
// of empty input rather than an error, which still fails a comparison with a model's digest.
std::string file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return test_support::sha256_hex(data);
}

// Looks only at the top level of the folder and only at names ending in .tmp, so a temporary file
// must keep that ending for the leftover checks to see it.
std::vector<std::string> temp_files(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(".tmp")) out.push_back(entry.path().filename());
  }
  return out;
}

MockResponse model_response(const GeneratedBody& body) {
  MockResponse r;
  r.generated = body;
  return r;
}

// The pointer always states kModelSize, whatever the digest belongs to.
MockResponse pointer_response(const std::string& sha) {
  return MockResponse::text(200, test_support::lfs_pointer(sha, kModelSize));
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One record per progress call. total is empty when the response announced no length, as with a
// chunked body.
struct Progress {
  std::uint64_t written;
  std::optional<std::uint64_t> total;
};

// One run as the Whisper download does it: pointer look-up, then the verified
// download into a fresh temporary name beside a destination that already holds
// a good model.
class DownloadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    models_ = dir_.path() / "models";
    std::filesystem::create_directories(models_);
    destination_ = models_ / "ggml-base.en.bin";
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the next line hashes the file.
    std::ofstream(destination_, std::ios::binary) << "previous good model";
    previous_sha_ = file_sha256(destination_);
  }

  std::string file_url() const { return hub_.origin() + kFilePath; }
  std::string pointer_url() const { return hub_.origin() + kPointerPath; }

  // Does the look-up and the download in the order the application needs: the digest has to be
  // known before the checks are built. Without a digest the download still goes on with the
  // remaining checks.
  Result<void> run(std::optional<std::string> magic = std::string("lmgg")) {
    const HubClient client{http_};
    const auto sha = fetch_lfs_sha256(client, pointer_url());
    // A fresh UUID in the name gives each run its own temporary file, and placing it in the
    // destination's folder keeps the final rename within one file system.
    const auto temp = models_ / ("ggml-base.en.bin." + new_uuid_v4() + ".tmp");
    // The accepted range is kMinSize to 4 GiB. The ULL suffix matters, since 4 << 30 does not fit
    // in a 32-bit int.
    DownloadChecks checks{sha, kMinSize, 4ULL << 30, magic};
    return download_verified(client, file_url(), destination_, temp, checks,
                             [this](std::uint64_t written, std::optional<std::uint64_t> total) {
                               // Filled from the thread that runs the download, so it is read only
                               // after that run has returned.
                               progress_.push_back({written, total});
                             });
  }

  // Runs on another thread and moves the fake clock on once the hub stalls.
  Result<void> run_through_stall() {
    // The download blocks while it waits for data, so it needs a thread of its own; this one stays
    // free to move the clock.
    auto future = std::async(std::launch::async, [this] { return run(); });
    // Waiting for the stall first keeps the clock still during the pointer look-up. EXPECT is used
    // because ASSERT can only return from a void function.
    EXPECT_TRUE(hub_.wait_for_stall(std::chrono::seconds(20)));
    // Each pass waits 20 ms of real time and then adds 31 s of fake time, one second over the 30 s
    // limit. Repeating it means that no single advance has to hit the moment at which the client
    // starts counting.
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      clock_.advance(std::chrono::seconds(31));
    }
    return future.get();
  }

  void expect_previous_model_kept() const { EXPECT_EQ(file_sha256(destination_), previous_sha_); }

  TempDir dir_;
  MockModelHub hub_;
  FakeClock clock_;
  // Members are built in declaration order and destroyed in reverse, so clock_ has to stay above
  // the client that uses it.
  http::CurlClient http_{clock_};
  std::filesystem::path models_;
  std::filesystem::path destination_;
  std::string previous_sha_;
  std::vector<Progress> progress_;
};

// ---------------------------------------------------------------------------
// The scenario table: one hub set-up each, the outcome the user sees.

struct Scenario {
  // The rows below fill these fields by position, so a new field belongs at the end with a
  // default, as stall has; anywhere else it would shift the values after it.
  std::string name;
  std::vector<MockResponse> pointer;  // empty: the hub has no pointer (404)
  std::vector<std::pair<std::string, MockResponse>> extra_routes;
  MockResponse file;
  // Exact message after "Model download failed: "; nullopt for success.
  std::optional<std::string> error;
  // Exact number of look-ups the hub must see: 1 when the first answer settles the matter, even
  // with an unusable digest, and 2 when the first attempt failed.
  int pointer_requests;
  // Bytes reported by the last progress call; nullopt: no progress at all.
  std::optional<std::uint64_t> last_written;
  std::optional<std::uint64_t> total;  // announced length in every progress call
  bool stall = false;
};

// Shared by the mid-body stall and the stall before the first byte, which must read the same to
// the user.
std::string stall_message() {
  return "Download stalled (no data for 30 s). Check your connection and try again.";
}

// "<file url>" in an expected error stands for the scenario's file URL.
std::vector<Scenario> scenarios() {
  const std::string sha = test_support::generated_sha256(kModel);
  const std::string other_sha = test_support::generated_sha256(kOtherModel);
  std::vector<Scenario> s;

  s.push_back({"GoodFile",
               {pointer_response(sha)},
               {},
               model_response(kModel),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});
  // The digest is judged only once the whole body is there, so progress still reaches kModelSize.
  // The message shows the first 16 characters of each digest.
  s.push_back(
      {"WrongDigest",
       {pointer_response(other_sha)},
       {},
       model_response(kModel),
       "Checksum mismatch. Expected: " + other_sha.substr(0, 16) + "..., got: " + sha.substr(0, 16) + "...",
       1,
       kModelSize,
       kModelSize});
  // A digest in capitals must match the same digest in lower case.
  s.push_back({"UpperCaseDigest",
               {pointer_response(upper(sha))},
               {},
               model_response(kModel),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});
  // An empty pointer list leaves the path without a route. Both look-ups get a 404, and the
  // download then succeeds without a digest.
  s.push_back(
      {"PointerMissingTwice", {}, {}, model_response(kModel), std::nullopt, 2, kModelSize, kModelSize});
  // The hub did answer, so a text without a digest is final: one request, no retry, and the file
  // is accepted on the other checks.
  s.push_back({"PointerWithoutOidLine",
               {MockResponse::text(200, "version https://git-lfs.github.com/spec/v1\nsize 12\n")},
               {},
               model_response(kModel),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});
  // Dropping the first character leaves 63. The hub serves the other model on purpose: if the
  // damaged digest were used in any way, the download would end in a mismatch instead of success.
  s.push_back({"PointerDigestOf63Chars",
               {MockResponse::text(200, "oid sha256:" + sha.substr(1) + "\n")},
               {},
               model_response(kOtherModel),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});
  // 63 characters plus a "g" make the right length, so only the hex check can reject this digest.
  // The other model is served for the same reason as above.
  s.push_back({"PointerDigestNotHex",
               {MockResponse::text(200, "oid sha256:" + sha.substr(1) + "g\n")},
               {},
               model_response(kOtherModel),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});
  // Only the first oid line counts, even when a later one would match.
  s.push_back(
      {"PointerFirstOidLineWins",
       {MockResponse::text(200, "oid sha256:" + other_sha + "\r\noid sha256:" + sha + "\n")},
       {},
       model_response(kModel),
       "Checksum mismatch. Expected: " + other_sha.substr(0, 16) + "..., got: " + sha.substr(0, 16) + "...",
       1,
       kModelSize,
       kModelSize});
  // Two server errors use up both attempts; like a missing pointer, they do not stop the download.
  s.push_back({"PointerFailingTwice",
               {MockResponse::text(500, "boom"), MockResponse::text(500, "boom")},
               {},
               model_response(kModel),
               std::nullopt,
               2,
               kModelSize,
               kModelSize});
  // The second attempt's digest is used: here it does not match.
  s.push_back(
      {"PointerFailingOnceThenServed",
       {MockResponse::text(503, "busy"), pointer_response(other_sha)},
       {},
       model_response(kModel),
       "Checksum mismatch. Expected: " + other_sha.substr(0, 16) + "..., got: " + sha.substr(0, 16) + "...",
       2,
       kModelSize,
       kModelSize});
  // A text longer than a pointer could be is not a pointer: no digest, no retry.
  s.push_back({"PointerTextTooLong",
               {MockResponse::text(200, "oid sha256:" + other_sha + "\n" + std::string(5000, 'x'))},
               {},
               model_response(kModel),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});

  const std::string web_page =
      "The download returned a web page instead of the model file. If you're on hotel/office Wi-Fi, sign in "
      "to the network in your browser first, then try again.";
  {
    // The mixed-case type with a charset shows that neither letter case nor parameters hide a web
    // page. It is refused before any progress is reported.
    MockResponse html = MockResponse::text(200, "<html>portal</html>", "Text/HTML; charset=utf-8");
    s.push_back(
        {"HtmlContentType", {pointer_response(sha)}, {}, html, web_page, 1, std::nullopt, std::nullopt});
  }
  {
    // The content type is not what gives this page away: its opening bytes do, after blanks, line
    // breaks and a tab are skipped. Its full model length keeps the size check from refusing it
    // first.
    MockResponse page = model_response(GeneratedBody{9, kModelSize, "  \r\n\t<!DOCTYPE html><html>"});
    s.push_back({"HtmlBodyBehindWhitespace",
                 {pointer_response(sha)},
                 {},
                 page,
                 web_page,
                 1,
                 std::nullopt,
                 std::nullopt});
  }
  {
    // One byte under the limit, 10485759 against 10485760, which pins the boundary. The announced
    // length alone is enough to refuse it, so no progress call is made.
    MockResponse short_length = model_response(GeneratedBody{7, kMinSize - 1, "lmgg"});
    s.push_back({"AnnouncedLengthBelowMinimum",
                 {pointer_response(sha)},
                 {},
                 short_length,
                 "Server reported 10485759 bytes, expected at least 10485760 \u2014 not a valid model file.",
                 1,
                 std::nullopt,
                 std::nullopt});
  }
  {
    // Chunked transfer announces no length, so the shortfall shows only at the end of the body,
    // after 5000 bytes have been reported. The digest would not match either; the size message has
    // to win.
    MockResponse small = model_response(GeneratedBody{7, 5000, "lmgg"});
    small.chunked = true;
    s.push_back({"TooShortWithoutLength",
                 {pointer_response(sha)},
                 {},
                 small,
                 "Downloaded file is too small (5000 bytes) \u2014 not a valid model file.",
                 1,
                 5000,
                 std::nullopt});
  }
  {
    // Three bytes cannot settle a four-byte magic, so the verdict waits for the end of the body
    // and progress has reported 3 by then. The format message takes precedence over the "too
    // small" one.
    MockResponse tiny = MockResponse::text(200, "lmg", "application/octet-stream");
    tiny.chunked = true;
    s.push_back({"ThreeBytesWithoutLength",
                 {pointer_response(sha)},
                 {},
                 tiny,
                 "Downloaded file isn't a valid model (unexpected file format). Please try again.",
                 1,
                 3,
                 std::nullopt});
  }
  // Size and length are fine and only the opening bytes differ. The head is checked before the
  // first progress call, so none is expected, nor does the digest mismatch get a say.
  s.push_back({"WrongMagic",
               {pointer_response(sha)},
               {},
               model_response(GeneratedBody{7, kModelSize, "GGUF"}),
               "Downloaded file isn't a valid model (unexpected file format). Please try again.",
               1,
               std::nullopt,
               std::nullopt});
  {
    MockResponse chunked = model_response(kModel);
    chunked.chunked = true;
    s.push_back({"ChunkedWithoutLength",
                 {pointer_response(sha)},
                 {},
                 chunked,
                 std::nullopt,
                 1,
                 kModelSize,
                 std::nullopt});
  }
  {
    // The hub sends 1048576 bytes and then goes silent; the last progress call must show just that
    // amount.
    MockResponse stalled = model_response(kModel);
    stalled.stall_after = 1 << 20;
    Scenario sc{"StalledMidBody", {pointer_response(sha)}, {}, stalled, stall_message(), 1, 1 << 20,
                kModelSize};
    sc.stall = true;
    s.push_back(sc);
  }
  {
    // The connection closes after 3145728 bytes. With an announced length the client can tell the
    // user how much is missing.
    MockResponse dropped = model_response(kModel);
    dropped.drop_after = 3 << 20;
    s.push_back(
        {"DroppedMidBody",
         {pointer_response(sha)},
         {},
         dropped,
         "Download incomplete (3145728 of " + std::to_string(kModelSize) + " bytes). Please try again.",
         1,
         3 << 20,
         kModelSize});
  }
  {
    // The same cut without an announced length: there is no total to quote, so the HTTP library's
    // own text reaches the user.
    MockResponse dropped = model_response(kModel);
    dropped.drop_after = 3 << 20;
    dropped.chunked = true;
    s.push_back({"DroppedMidChunkedBody",
                 {pointer_response(sha)},
                 {},
                 dropped,
                 "transfer closed with outstanding read data remaining",
                 1,
                 3 << 20,
                 std::nullopt});
  }
  s.push_back({"NotFound",
               {pointer_response(sha)},
               {},
               MockResponse::text(404, "Entry not found"),
               "HTTP 404 Not Found: <file url>",
               1,
               std::nullopt,
               std::nullopt});
  s.push_back({"ServerError",
               {pointer_response(sha)},
               {},
               MockResponse::text(500, "oops"),
               "HTTP 500 Internal Server Error: <file url>",
               1,
               std::nullopt,
               std::nullopt});
  // The digest comes from the original pointer path and still applies to the body served from the
  // redirect target.
  s.push_back({"RedirectToAnotherPath",
               {pointer_response(sha)},
               {{"/cdn/blobs/abc", model_response(kModel)}},
               MockResponse::redirect("/cdn/blobs/abc"),
               std::nullopt,
               1,
               kModelSize,
               kModelSize});
  {
    // Ten redirects are followed; the eleventh is refused.
    std::vector<std::pair<std::string, MockResponse>> chain;
    // The file's own redirect to /hop/1 is the first, and /hop/1 to /hop/9 add nine more, so
    // /hop/10 is reached after exactly ten.
    for (int i = 1; i < 10; ++i)
      chain.push_back({"/hop/" + std::to_string(i), MockResponse::redirect("/hop/" + std::to_string(i + 1))});
    chain.push_back({"/hop/10", model_response(kModel)});
    s.push_back({"TenRedirects",
                 {pointer_response(sha)},
                 chain,
                 MockResponse::redirect("/hop/1"),
                 std::nullopt,
                 1,
                 kModelSize,
                 kModelSize});
    // The row above holds its own copy of the chain, so changing it here is fine. /hop/10 now
    // redirects once more, which makes eleven; the model waiting at /hop/11 must not be fetched.
    chain.back() = {"/hop/10", MockResponse::redirect("/hop/11")};
    chain.push_back({"/hop/11", model_response(kModel)});
    s.push_back({"TooManyRedirects",
                 {pointer_response(sha)},
                 chain,
                 MockResponse::redirect("/hop/1"),
                 "Maximum (10) redirects followed",
                 1,
                 std::nullopt,
                 std::nullopt});
  }
  // The target is absolute, so the test below does not put the scenario's prefix before it, and
  // the message must name it in full.
  s.push_back({"RedirectToPlainHttp",
               {pointer_response(sha)},
               {},
               MockResponse::redirect("http://models.example.invalid/ggml-base.en.bin"),
               "Refused to follow a redirect to http://models.example.invalid/ggml-base.en.bin (only https "
               "addresses are allowed).",
               1,
               std::nullopt,
               std::nullopt});
  return s;
}

// Adds nothing to the fixture; it gives the table test a suite name of its own.
class DownloadScenarioTest : public DownloadFixture {};

// Runs each row in a folder and under a path prefix of its own, then checks the error or the
// installed file, leftovers, look-up count and progress. An ASSERT that fails ends the whole loop,
// so later rows are not run.
TEST_F(DownloadScenarioTest, EachScenarioEndsAsTheUserShouldSeeIt) {
  const std::string sha = test_support::generated_sha256(kModel);
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    TempDir dir;
    // Points the fixture's paths at this row's folder, so files left by one row cannot affect the
    // next.
    models_ = dir.path() / "models";
    std::filesystem::create_directories(models_);
    destination_ = models_ / "ggml-base.en.bin";
    std::ofstream(destination_, std::ios::binary) << "previous good model";
    // The fixture object lives through all rows, so the calls recorded for the previous one have
    // to go.
    progress_.clear();
    const std::string prefix = "/" + scenario.name;
    // Every scenario lives under its own path prefix of the one hub.
    const std::string file_path = prefix + kFilePath;
    const std::string pointer_path = prefix + kPointerPath;
    // The responses are handed out in order, one per look-up. With an empty list no route is set
    // and the hub answers 404.
    if (!scenario.pointer.empty()) hub_.serve_sequence(pointer_path, scenario.pointer);
    MockResponse file = scenario.file;
    // Redirects inside the hub need the row's prefix too: in TenRedirects "/hop/1" becomes
    // "/TenRedirects/hop/1". Absolute addresses stay as they are.
    if (file.location.starts_with("/")) file.location = prefix + file.location;
    hub_.serve(file_path, file);
    // Taken by value because the location is rewritten and the scenario is const.
    for (auto [path, response] : scenario.extra_routes) {
      if (response.location.starts_with("/")) response.location = prefix + response.location;
      hub_.serve(prefix + path, response);
    }

    Result<void> result;
    {
      // The same run as DownloadFixture::run, under this scenario's prefix.
      const HubClient client{http_};
      const auto expected = fetch_lfs_sha256(client, hub_.origin() + pointer_path);
      const auto temp = models_ / ("ggml-base.en.bin." + new_uuid_v4() + ".tmp");
      DownloadChecks checks{expected, kMinSize, 4ULL << 30, std::string("lmgg")};
      auto download = [&] {
        return download_verified(client, hub_.origin() + file_path, destination_, temp, checks,
                                 [this](std::uint64_t written, std::optional<std::uint64_t> total) {
                                   progress_.push_back({written, total});
                                 });
      };
      if (scenario.stall) {
        // As in run_through_stall: the download runs on its own thread while this one moves the
        // clock past the stall limit.
        auto future = std::async(std::launch::async, download);
        ASSERT_TRUE(hub_.wait_for_stall(std::chrono::seconds(20)));
        while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
          clock_.advance(std::chrono::seconds(31));
        }
        result = future.get();
      } else {
        result = download();
      }
    }

    if (scenario.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), TindlewickError::Kind::ModelDownload);
      std::string expected = *scenario.error;
      if (auto at = expected.find("<file url>"); at != std::string::npos) {
        expected.replace(at, 10, hub_.origin() + file_path);
      }
      // message() leaves out the "Model download failed: " prefix that to_string() puts in front.
      EXPECT_EQ(result.error().message(), expected);
      EXPECT_EQ(file_sha256(destination_), test_support::sha256_hex("previous good model"));
    } else {
      ASSERT_TRUE(result) << result.error().to_string();
      // These two rows serve the other model, so that is the file that must end up at the
      // destination.
      const bool other = scenario.name == "PointerDigestOf63Chars" || scenario.name == "PointerDigestNotHex";
      EXPECT_EQ(file_sha256(destination_), other ? test_support::generated_sha256(kOtherModel) : sha);
    }
    EXPECT_THAT(temp_files(models_), IsEmpty());
    // The prefix makes this path unique to the row, so the count does not include other rows'
    // look-ups.
    EXPECT_EQ(hub_.request_count(pointer_path), scenario.pointer_requests);

    if (!scenario.last_written) {
      EXPECT_THAT(progress_, IsEmpty());
    } else {
      ASSERT_FALSE(progress_.empty());
      EXPECT_EQ(progress_.back().written, *scenario.last_written);
      // Starting from 0 also demands that the first call reports at least one byte; after that
      // each call must report more than the one before.
      std::uint64_t previous = 0;
      for (const auto& p : progress_) {
        EXPECT_GT(p.written, previous);
        previous = p.written;
        EXPECT_EQ(p.total, scenario.total);
      }
    }
  }
}

TEST_F(DownloadFixture, MissingPointerIsTriedTwiceAndTheDownloadGoesOnWithoutADigest) {
  // Held in an optional so that the capture can be ended by reset() before the assertions run,
  // after its lines have been copied out.
  std::optional<test_support::LogCapture> log(std::in_place, "tindlewick_lib::whisper::download");
  hub_.serve(kFilePath, model_response(kModel));

  const auto result = run();

  const auto lines = log->lines();
  log.reset();
  ASSERT_TRUE(result) << result.error().to_string();
  // ElementsAre allows no further lines: one warning per attempt and a single one for going on
  // without a digest.
  EXPECT_THAT(
      lines,
      ElementsAre("warning: [Download] Checksum lookup attempt 1 failed: HTTP 404 Not Found",
                  "warning: [Download] Checksum lookup attempt 2 failed: HTTP 404 Not Found",
                  "warning: [Download] No expected checksum available; relying on size/type/magic checks"));
}

TEST_F(DownloadFixture, RedirectToPlainHttpIsRefusedBeforeAnyRequestLeavesTheMachine) {
  hub_.serve(kPointerPath, MockResponse::redirect("http://10.0.0.1/pointer"));
  hub_.serve(kFilePath, model_response(kModel));
  // The pointer's redirect is refused like the file's: no digest, two tries.
  const HubClient client{http_};
  EXPECT_EQ(fetch_lfs_sha256(client, pointer_url()), std::nullopt);
  EXPECT_EQ(hub_.request_count(kPointerPath), 2);
  // The hub's full request list, in order: two pointer look-ups and nothing else.
  EXPECT_THAT(hub_.requests(), ElementsAre(kPointerPath, kPointerPath));
}

TEST_F(DownloadFixture, OriginOtherThanHttpsOrLoopbackIsRefused) {
  const HubClient client{http_};
  // No digest, no magic and a range of 1 to 100 bytes, so the address is the only ground for
  // refusal here. The null progress callback is allowed.
  DownloadChecks checks{std::nullopt, 1, 100, std::nullopt};
  auto result = download_verified(client, "http://example.invalid/model.bin", destination_, models_ / "x.tmp",
                                  checks, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Refused to download from http://example.invalid/model.bin (only https addresses are allowed).");
}

TEST_F(DownloadFixture, ClosedPortIsAConnectionFailure) {
  std::string origin;
  {
    // Lives only inside this block, so its origin names a port on which nothing listens any more
    // once the download starts.
    MockModelHub gone;
    origin = gone.origin();
  }
  const HubClient client{http_};
  DownloadChecks checks{std::nullopt, 1, 100, std::nullopt};
  auto result =
      download_verified(client, origin + kFilePath, destination_, models_ / "x.tmp", checks, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(),
            "Model download failed: Couldn't connect to the download server. Check your connection and try "
            "again.");
  expect_previous_model_kept();
}

TEST_F(DownloadFixture, StallBeforeTheFirstBodyByteCountsAsStalled) {
  // The hub stalls after zero body bytes: the client waits for data that never comes.
  MockResponse stalled = model_response(kModel);
  // Zero is a real stall point, not "off": the response starts but no body byte follows.
  stalled.stall_after = 0;
  hub_.serve(kFilePath, stalled);
  // "0" is too short to be a digest, so the look-up ends after one request and the run goes on
  // without one.
  hub_.serve(kPointerPath, pointer_response("0"));
  auto result = run_through_stall();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), stall_message());
  EXPECT_THAT(temp_files(models_), IsEmpty());
  expect_previous_model_kept();
}

TEST_F(DownloadFixture, BodyOverTheCapIsCutOffAndRemoved) {
  MockResponse endless = model_response(kModel);
  // Without an announced length the cap can be enforced only while bytes arrive; the model's
  // 10489873 bytes pass the 1048576 limit partway through.
  endless.chunked = true;
  hub_.serve(kFilePath, endless);
  const HubClient client{http_};
  const auto temp = models_ / "capped.tmp";
  DownloadChecks checks{std::nullopt, 1, 1 << 20, std::string("lmgg")};
  auto result = download_verified(client, file_url(), destination_, temp, checks, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "The server sent more than 1048576 bytes \u2014 not a valid model file.");
  // The name is fixed here, so the test can ask for this very file.
  EXPECT_FALSE(std::filesystem::exists(temp));
  expect_previous_model_kept();

  // An announced length over the cap is refused before any file exists.
  hub_.serve(kFilePath, model_response(kModel));
  // The same limits, but the length is now known from the headers, so the message speaks of what
  // the server reported rather than of what it sent.
  result = download_verified(client, file_url(), destination_, temp, checks, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Server reported " + std::to_string(kModelSize) +
                                          " bytes, expected at most 1048576 \u2014 not a valid model file.");
}

TEST_F(DownloadFixture, TwoSuccessfulRunsLeaveOneFileAndNoTemporaries) {
  hub_.serve(kPointerPath, pointer_response(test_support::generated_sha256(kModel)));
  hub_.serve(kFilePath, model_response(kModel));
  ASSERT_TRUE(run());
  // The second run has to replace the file the first one installed, not fail because it exists.
  ASSERT_TRUE(run());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(models_))
    names.push_back(entry.path().filename());
  EXPECT_THAT(names, ElementsAre("ggml-base.en.bin"));
}

// A full disk or a failing device at any step of putting the file in place:
// the user hears the system's error, the previous model stays, no partial
// file is left.
TEST_F(DownloadFixture, AFailingDiskKeepsThePreviousModelAndLeavesNoPartialFile) {
  using Step = test_support::FaultyEnv::Step;
  // A matching digest lets the download get past all checks, so that the sync and rename steps are
  // reached at all.
  hub_.serve(kPointerPath, pointer_response(test_support::generated_sha256(kModel)));
  hub_.serve(kFilePath, model_response(kModel));
  const struct {
    Step step;
    int error;
    const char* message;
  } cases[] = {
      {Step::Create, ENOSPC, "Failed to create file: No space left on device (os error 28)"},
      {Step::Write, ENOSPC, "Write failed: No space left on device (os error 28)"},
      {Step::Sync, EIO, "Write failed: Input/output error (os error 5)"},
      {Step::Rename, EIO, "Rename failed: Input/output error (os error 5)"},
  };
  const HubClient client{http_};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // New for each case, so that a fault set for one step does not carry over to the next.
    test_support::FaultyEnv files;
    files.fail(c.step, c.error);
    DownloadChecks checks{fetch_lfs_sha256(client, pointer_url()), kMinSize, 4ULL << 30, std::string("lmgg")};
    // The same temporary name serves all four cases, since each failed run must have removed it.
    auto result = download_verified(client, file_url(), destination_, models_ / "ggml-base.en.bin.x.tmp",
                                    checks, nullptr, files);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), TindlewickError::Kind::ModelDownload);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_THAT(temp_files(models_), IsEmpty());
    expect_previous_model_kept();
  }
}

TEST_F(DownloadFixture, UnwritableFolderFailsToCreateTheFile) {
  hub_.serve(kFilePath, model_response(kModel));
  const HubClient client{http_};
  DownloadChecks checks{std::nullopt, kMinSize, 4ULL << 30, std::string("lmgg")};
  // The temporary file's parent folder does not exist. The download reports that error and does
  // not create the folder.
  auto result =
      download_verified(client, file_url(), destination_, models_ / "missing-dir" / "x.tmp", checks, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to create file: No such file or directory (os error 2)");
  expect_previous_model_kept();
}

// ---------------------------------------------------------------------------
// Pure pieces

TEST(CheckHeadTest, RefusesWebPagesThenMissingMagic) {
  // The range 0 to UINT64_MAX rules out any size limit, which leaves the head bytes as the only
  // thing under test.
  const DownloadChecks whisper{std::nullopt, 0, UINT64_MAX, std::string("lmgg")};
  const DownloadChecks no_magic{std::nullopt, 0, UINT64_MAX, std::nullopt};
  const std::string page =
      "The download returned a web page instead of the model file. If you're on "
      "hotel/office Wi-Fi, sign in to the network in your browser first, then try again.";
  const std::string format =
      "Downloaded file isn't a valid model (unexpected file format). Please try again.";
  // Whitespace is skipped only when looking for a web page. The magic must stand at the very first
  // byte, so " lmgg" is refused, and a head shorter than the magic, even an empty one, counts as a
  // wrong format.
  struct Case {
    std::string head;
    const DownloadChecks* checks;
    std::optional<std::string> error;
  } cases[] = {
      {"lmgg\x01\x02", &whisper, std::nullopt},
      {"  \n<!DOCTYPE html>", &whisper, page},
      {"\xC2\xA0\xE3\x80\x80<HTML>", &whisper, page},  // no-break and ideographic spaces
      {"<Head>", &no_magic, page},
      {"\xFF<html>", &no_magic, std::nullopt},  // an invalid byte ends the whitespace
      {"lmg", &whisper, format},
      {"", &whisper, format},
      {"GGUF", &whisper, format},
      {"anything", &no_magic, std::nullopt},
      {" lmgg", &whisper, format},
  };
  for (const auto& c : cases) {
    auto result = check_head(c.head, *c.checks);
    if (c.error) {
      ASSERT_FALSE(result) << c.head;
      EXPECT_EQ(result.error().message(), *c.error);
    } else {
      EXPECT_TRUE(result) << c.head;
    }
  }
}

// Timeouts and connection failures get fixed texts and their own "x" is dropped; other errors keep
// the HTTP library's text unchanged.
TEST(MapStreamErrorTest, ClassifiesTimeoutsAndConnectionFailures) {
  EXPECT_EQ(
      map_stream_error({.kind = http::Error::Kind::Timeout, .text = "x"}).to_string(),
      "Model download failed: Download stalled (no data for 30 s). Check your connection and try again.");
  EXPECT_EQ(map_stream_error({.kind = http::Error::Kind::Connect, .text = "x"}).message(),
            "Couldn't connect to the download server. Check your connection and try again.");
  EXPECT_EQ(map_stream_error({.kind = http::Error::Kind::Other, .text = "SSL peer certificate was not OK"})
                .message(),
            "SSL peer certificate was not OK");
}

TEST(ProgressJsonTest, KeepsTheKeyOrder) {
  DownloadProgress p{"Base English", 5, 10, 50.0};
  // Comparing the dumped text makes the key order part of the check; sorted keys would put
  // downloaded_bytes before model.
  EXPECT_EQ(to_json(p).dump(),
            R"({"model":"Base English","downloaded_bytes":5,"total_bytes":10,"percentage":50.0})");
}

// A claim lasts as long as the object that holds it. The key decides what clashes, while the last
// argument is only the name shown to the user.
TEST(DownloadClaimTest, SecondClaimOnTheSameModelIsRefusedUntilTheFirstEnds) {
  // Declared outside the block so that it outlives the claims taken from it.
  ClaimedDownloads claims;
  {
    auto first = DownloadClaim::acquire(claims, "whisper:ggml-base.en.bin", "Base English");
    ASSERT_TRUE(first);
    auto second = DownloadClaim::acquire(claims, "whisper:ggml-base.en.bin", "Base English");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_string(),
              "Model download failed: Base English is already being downloaded. Wait for it to finish.");
    // A different key is granted while the first claim is still held, so one download does not
    // block another model's.
    EXPECT_TRUE(DownloadClaim::acquire(claims, "whisper:ggml-tiny.bin", "Tiny Multilingual"));
  }
  // first went out of scope with the block above and gave its claim back, so the same key is free
  // again.
  EXPECT_TRUE(DownloadClaim::acquire(claims, "whisper:ggml-base.en.bin", "Base English"));
}

}  // namespace
}  // namespace tindlewick::download
