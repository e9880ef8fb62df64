// The plug-in of this program end to end: the reference backend serves the
// feed and the archives from a folder, signed with a key pair made for this
// run; updates are installed into a temporary install folder. A good update
// arrives with progress, is verified, installed and relaunched; every hostile
// case leaves the old install intact and ends in the status "error".

#include "updater/update_plugin_linux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "http/client_curl.h"
#include "support/file_contents.h"
#include "support/reference_backend.h"
#include "support/temp_dir.h"
#include "tar_gz.h"
#include "update_signer/signer.h"
#include "updater/relaunch.h"
#include "updater_fixture.h"

namespace tindlewick::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_archive;
using ::testing::HasSubstr;

// A loopback server whose archive sends its first bytes and then nothing.
class StallingServer {
 public:
  // Binds first, so that the port is known, then listens on a thread of its own and waits until
  // the server reports that it runs. After that url() can be used at once.
  StallingServer() {
    server_.Get("/stall.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
      // Declares 100000 bytes although only 1000 will ever be sent, so the client goes on waiting
      // for the other 99000.
      response.set_content_provider(100000, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // The first call, at offset 0, sends 1000 bytes. The next
                                      // one arrives with offset 1000 and stays in the loop below,
                                      // keeping the connection open without data.
                                      if (offset == 0) return sink.write(std::string(1000, 's').data(), 1000);
                                      while (!stop_) std::this_thread::sleep_for(10ms);
                                      // Returning false makes httplib give up the response, which
                                      // lets the worker thread finish.
                                      return false;
                                    });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~StallingServer() {
    // Set before the server is stopped: a worker may still be in the provider's loop, and the join
    // below would wait for it for ever.
    stop_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stall.tar.gz"; }

 private:
  httplib::Server server_;
  // Written by the test's thread and read by a server thread, hence atomic.
  std::atomic<bool> stop_{false};
  int port_ = 0;
  std::thread thread_;
};

// Gives each test an old install on disk, a backend with an empty feed, a fresh key, and a real
// plug-in wired to all three. Tests publish what they need and then drive either linux_app or the
// plug-in itself.
class LinuxPluginTest : public UpdaterFixture {
 protected:
  LinuxPluginTest() {
    fs::create_directories(install_dir);
    // The old program writes "old" and its arguments to the mark file, where the new one writes
    // its version, so the mark tells which of them ran.
    for (const auto& [name, content] : std::map<std::string, std::string>{
             {".tindlewick-install", ""},
             {"tindlewick", "#!/bin/sh\necho \"old $*\" > \"$TW_RELAUNCH_MARK\"\n"}}) {
      std::ofstream(install_dir / name) << content;
    }
    // A file made by ofstream has no execute permission, and the restart tests exec this script
    // directly.
    fs::permissions(install_dir / "tindlewick", fs::perms(0755));
    // Taken once the files are complete. The keys are relative to install_dir, so the program is
    // found under "tindlewick".
    old_install = listing(install_dir);

    LinuxPluginConfig config;
    config.endpoint = backend.origin() + "/api/updates/{{target}}-{{arch}}/{{current_version}}";
    config.public_key = update_signer::public_key_setting(key);
    config.arch = "x86_64";
    config.current_version = "0.6.17";
    config.install_dir = install_dir;
    config.installer = install_archive;
    // 1 MiB leaves room for good_archive() with its 600 KiB payload, while the 2 MiB entry of the
    // "archive over the cap" case goes past it.
    config.archive_cap = 1 << 20;
    config.extract_limits = {.max_entries = 50, .max_total_bytes = 2 << 20};
    // Short enough for the stalled server case to end soon; its expected message contains this
    // figure.
    config.stall_timeout = 500ms;
    linux_plugin.emplace(curl, config);
    // Needs the plug-in made in the line above, since it is dereferenced here.
    linux_app.emplace(services(*linux_plugin));
  }

  // Publishes `archive` as `version` with `signature` (the signature file's
  // text; by default this run's key over the archive).
  void publish(const std::string& version, const std::string& archive,
               std::optional<std::string> signature = {},
               std::string url = "{{origin}}/updates/files/update.tar.gz") {
    // Signing by default takes the version from the argument, so the manifest and the signed
    // comment agree. A case that wants them to differ passes its own signature.
    if (!signature) signature = update_signer::signature_file(key, archive, "version:" + version);
    // The name is fixed, so each call replaces the archive and manifest of the one before.
    backend.write_file("updates/files/update.tar.gz", archive);
    backend.write_file("updates/linux-x86_64.json",
                       nlohmann::ordered_json{{"version", version},
                                              {"notes", "Notes of " + version},
                                              {"pub_date", "2026-12-01T00:00:00Z"},
                                              {"url", url},
                                              {"signature", update_signer::to_base64(*signature)}}
                           .dump());
  }

  std::string good_archive(const std::string& version = "0.7.0") {
    auto tree = install_tree(version);
    // Random-looking bytes keep the archive above 600 KiB after gzip, so the download has
    // intermediate steps to report.
    tree.push_back(file("share/payload.bin", incompressible(600 * 1024)));
    return tar_gz(tree);
  }

  test_support::ReferenceBackend backend;
  test_support::TempDir root;
  fs::path install_dir = root.path() / "opt" / "tindlewick";
  std::map<std::string, std::string> old_install;
  // Made anew for each test, so a signature from one test means nothing in another.
  update_signer::SigningKey key = update_signer::generate_key();
  http::CurlClient curl{system_clock()};
  // Optional because its config needs the backend's address and the key, which the constructor
  // body puts together. Standing after curl, it is destroyed before it.
  std::optional<LinuxUpdatePlugin> linux_plugin;
  std::optional<UpdaterContext> linux_app;
};

TEST_F(LinuxPluginTest, AGoodUpdateIsDownloadedWithProgressVerifiedInstalledAndRelaunched) {
  publish("0.7.0", good_archive());
  EXPECT_EQ(check(*linux_app, true), UpdateStatus::ready("0.7.0", "Notes of 0.7.0", false));
  std::vector<int> progress;
  // Other states share this event name, so only the payloads that carry a progress figure are
  // picked.
  for (const auto& payload : events.payloads("update-status"))
    if (payload["status"] == "downloading") progress.push_back(payload["progress"].get<int>());
  ASSERT_GE(progress.size(), 3u);  // 0, at least one step, 100
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // Equal neighbours are allowed: two pieces may round to the same percentage.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // The restart execs the installed program in place; run it in a child so
  // the test process goes on.
  const fs::path mark = root.path() / "relaunched.txt";
  restart_failure.clear();
  auto s = services(*linux_plugin);
  s.restart = [&]() -> std::string {
    // A successful exec never returns, so it happens in the child. Reaching _exit(127) means it
    // failed, and _exit keeps the child from running the test program's own cleanup.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("TW_RELAUNCH_MARK", mark.c_str(), 1);
      relaunch_in_place(install_dir / "tindlewick", {"--silent"});
      ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    // Reached in the parent alone, after the child has ended and the mark is complete.
    return "(the test's restart returns)";
  };
  UpdaterContext installing_app(std::move(s));
  install_and_restart(installing_app);
  // The script joins its arguments with $*, so version 0.7.0 started with --silent writes "0.7.0
  // --silent" and a newline.
  EXPECT_EQ(test_support::read_all(mark), "0.7.0 --silent\n");
  auto now = listing(install_dir);
  EXPECT_EQ(now["share/notes.txt"], "notes of 0.7.0");
  EXPECT_EQ(now.count("share/payload.bin"), 1u);
}

// The restart runs the installed program with this copy's options only: a
// claim link that started this copy (its token is good for one use) must not
// start the new copy too, nor any other operand.
TEST_F(LinuxPluginTest, TheRestartKeepsTheOptionsAndDropsLinks) {
  LinuxPluginConfig config;
  config.install_dir = install_dir;
  config.installer = install_archive;
  // The second member is the argument list as the script prints it, joined by spaces, not a
  // command line.
  struct Case {
    std::vector<std::string> launched_with;
    std::string relaunched_with;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"--silent"}, "--silent"},
      {{"tindlewick://claim?token=one-time"}, ""},
      {{"--silent", "tindlewick://claim?token=one-time"}, "--silent"},
      {{"tindlewick://claim?token=a", "--silent", "TINDLEWICK://claim?token=b"}, "--silent"},
      {{"/home/user/notes.txt", "--silent"}, "--silent"},
  };
  const fs::path mark = root.path() / "relaunched.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.launched_with));
    // Removes the previous case's mark, so that a restart that wrote nothing cannot pass on an old
    // file.
    fs::remove(mark);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("TW_RELAUNCH_MARK", mark.c_str(), 1);
      restart_installed_copy(config, c.launched_with);
      ::_exit(127);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    // Zero is the script's own exit status; 127 would mean that restart_installed_copy came back
    // without replacing the child.
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    // No update was installed here, so the old script answers. With no arguments left it prints
    // "old " with the space kept, because the string is quoted in the script.
    EXPECT_EQ(test_support::read_all(mark), "old " + c.relaunched_with + "\n");
  }
}

TEST_F(LinuxPluginTest, HostileUpdatesLeaveTheOldInstallAndReportAnError) {
  const auto other_key = update_signer::generate_key();
  const std::string good = good_archive();
  auto edited_comment = update_signer::signature_file(key, good, "version:0.6.0");
  // Both texts are 13 characters long, so only the version changes. The signature that covers the
  // comment was made over 0.6.0 and no longer matches.
  edited_comment.replace(edited_comment.find("version:0.6.0"), 13, "version:0.7.0");
  // Adds one entry to an otherwise valid tree. publish() then signs the result properly, so the
  // refusal has to come from the entry and not from the signature.
  auto tree_with = [](Entry extra) {
    auto tree = install_tree("0.7.0");
    tree.push_back(std::move(extra));
    return tar_gz(tree);
  };
  // Lives until the end of the test because the stalled case takes its address only when its
  // arrange step runs.
  StallingServer stalling;

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;  // the status "error" message starts with it
  };
  const std::string feed_path = "/api/updates/linux-x86_64/0.6.17";
  // The url and signature are mere fillers: the version is expected to be refused before either of
  // them matters.
  auto manifest_of = [](const std::string& version) {
    return nlohmann::json{
        {"version", version}, {"notes", ""}, {"pub_date", ""}, {"url", "x"}, {"signature", "x"}}
        .dump();
  };
  const std::vector<Case> cases = {
      {"wrong signature",
       [&] { publish("0.7.0", good, update_signer::signature_file(key, "other bytes", "version:0.7.0")); },
       "download failed: the signature check failed: the archive's signature does not match"},
      {"another key",
       [&] { publish("0.7.0", good, update_signer::signature_file(other_key, good, "version:0.7.0")); },
       "the update's signature is refused: signed with key"},
      {"trusted comment edited to the offered version", [&] { publish("0.7.0", good, edited_comment); },
       "the update's signature is refused: the trusted comment's signature does not match"},
      {"signed without a version",
       [&] {
         // The signature itself is valid for these bytes; only the version field is absent from
         // its comment.
         publish("0.7.0", good,
                 update_signer::signature_file(key, good, "timestamp:1767225600\tfile:u.tar.gz"));
       },
       "the update's signature is refused: the trusted comment has no version:<version> field"},
      {"older version",
       [&] {
         // Scripts the reply to the feed request itself, so the manifest left on disk by the
         // previous case plays no part.
         backend->answer_next(feed_path, {200, manifest_of("0.6.16")});
       },
       "the feed offers version 0.6.16, which is not newer than the running 0.6.17"},
      {"equal version",
       [&] {
         backend->answer_next(feed_path, {200, manifest_of("0.6.17")});
       },
       "the feed offers version 0.6.17, which is not newer than the running 0.6.17"},
      {"manifest over the cap",
       [&] {
         // 102400 spaces against a limit of 65536 bytes, so the size is reported and not the
         // missing JSON.
         backend->answer_next(feed_path, {200, std::string(100 * 1024, ' ')});
       },
       "the update manifest is larger than 65536 bytes"},
      {"parent path", [&] { publish("0.7.0", tree_with(file("../escape", "x"))); },
       "install failed: the archive entry ../escape leaves the install folder"},
      {"absolute path", [&] { publish("0.7.0", tree_with(file((root.path() / "abs").string(), "x"))); },
       "install failed: the archive entry"},
      {"symlink out", [&] { publish("0.7.0", tree_with(symlink("out", "../../.."))); },
       "install failed: the archive entry out links outside the install folder"},
      {"device file",
       [&] { publish("0.7.0", tree_with(Entry{.path = "null", .type = Entry::Type::CharDevice})); },
       "install failed: the archive entry null is a device or special file"},
      {"truncated archive", [&] { publish("0.7.0", good.substr(0, good.size() / 2)); },
       "install failed: the archive is damaged"},
      {"archive over the cap", [&] { publish("0.7.0", tree_with(file("big", incompressible(2 << 20)))); },
       "download failed: the archive is larger than 1048576 bytes"},
      {"stalled server", [&] { publish("0.7.0", good, std::nullopt, stalling.url()); },
       "download failed: No data received for 500 ms"},
      {"older archive published as a newer version",
       [&] {
         // A genuine old archive with a genuine signature; the only false statement is the 0.7.0
         // in the manifest.
         const auto older = tar_gz(install_tree("0.6.0"));
         publish("0.7.0", older, update_signer::signature_file(key, older, "version:0.6.0"));
       },
       "the update manifest offers version 0.7.0, but its archive is signed as version 0.6.0"},
      {"redirect to plain http",
       [&] {
         // Publishes a good update first, so the check gets as far as the download, whose reply is
         // then the scripted redirect. The refused target is a plain http address outside the
         // loopback.
         publish("0.7.0", good);
         backend->answer_next(
             "/updates/files/update.tar.gz",
             {302, "", "text/plain", {{"Location", "http://updates.example.com/update.tar.gz"}}});
       },
       "download failed: Refused to connect to http://updates.example.com (only https addresses are "
       "allowed)"},
  };
  // All cases share one app and one install folder, so each also shows that the failure before it
  // left both usable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto found = check(*linux_app, true);
    // Archive contents are judged at install time, so those cases pass the check and need this
    // second step. Cases refused during the check already have their error.
    if (found.kind == UpdateStatus::Kind::Ready) install_and_restart(*linux_app);
    const auto now = status(*linux_app);
    EXPECT_EQ(now.kind, UpdateStatus::Kind::Error);
    // Only the start is compared, because some messages go on with a key, a path or other detail
    // that differs between runs.
    EXPECT_THAT(now.message, ::testing::StartsWith(c.message));
    EXPECT_EQ(restarts, 0);
    // Keys are relative to the opt folder, one level above the install, so a leftover temporary
    // folder beside the install would show up as an extra key.
    const std::map<std::string, std::string> untouched{{"tindlewick", "<dir>"},
                                                       {"tindlewick/.tindlewick-install", ""},
                                                       {"tindlewick/tindlewick", old_install["tindlewick"]}};
    EXPECT_EQ(listing(root.path() / "opt"), untouched);
    // From the install folder "../escape" would land in opt, which the listing above covers; this
    // looks one level higher.
    EXPECT_FALSE(fs::exists(root.path() / "escape"));
    EXPECT_FALSE(fs::exists(root.path() / "abs"));
  }
}

// A feed that sends one byte every 59 s never trips the 60 s stall deadline;
// the download as a whole must still end, at the time the largest archive
// allowed (512 MiB) takes at the slowest rate accepted (64 KiB/s) plus one
// stall allowance: 8192 s + 60 s. After it the next check runs as usual.
TEST_F(LinuxPluginTest, ATrickleNeverStallingEndsAtTheDownloadDeadline) {
  LinuxPluginConfig config;
  config.endpoint = "https://feed.test/api/updates/{{target}}-{{arch}}/{{current_version}}";
  config.public_key = update_signer::public_key_setting(key);
  config.arch = "x86_64";
  config.current_version = "0.6.17";
  config.install_dir = install_dir;
  config.installer = install_archive;
  // Uses the fixture's fake client instead of curl, and leaves the cap and the stall timeout at
  // their defaults, from which the deadline follows.
  LinuxUpdatePlugin trickled(http, config);
  UpdaterContext trickled_app(services(trickled, http));

  const std::string archive(20'000, 't');  // 20,000 bytes at one a minute: two weeks
  http.serve("https://feed.test/api/updates/linux-x86_64/0.6.17",
             test_support::FakeHttpClient::Reply::text(
                 200, nlohmann::json{{"version", "0.7.0"},
                                     {"url", "https://feed.test/update.tar.gz"},
                                     {"signature", update_signer::to_base64(update_signer::signature_file(
                                                       key, archive, "version:0.7.0"))}}
                          .dump()));
  test_support::FakeHttpClient::Reply trickle;
  // One second below the stall limit, so each wait on its own is acceptable.
  trickle.pause = 59s;
  // One chunk per byte: the whole archive would take about 20000 * 59 = 1180000 s, far beyond the
  // deadline of 8252 s.
  for (char byte : archive) trickle.chunks.emplace_back(1, byte);
  http.serve("https://feed.test/update.tar.gz", trickle);

  const auto started = clock.now();
  EXPECT_EQ(check(trickled_app, true),
            UpdateStatus::error("download failed: Operation timed out after 8252000 milliseconds"));
  // The elapsed time is read from the fixture's clock and must match to the second. 139 pauses
  // make 8201 s, so the deadline falls within a pause and has to cut it short.
  EXPECT_EQ(clock.now() - started, 8252s);

  // The same address now answers 204, no update, which shows that the timed-out download does not
  // block a later check.
  http.serve("https://feed.test/api/updates/linux-x86_64/0.6.17",
             test_support::FakeHttpClient::Reply::text(204, ""));
  EXPECT_EQ(check(trickled_app, true), UpdateStatus::up_to_date());
}

// The download answers the archive only for the version its signature
// names, whatever record it is handed.
TEST_F(LinuxPluginTest, TheDownloadRefusesAnArchiveSignedAsAnotherVersion) {
  publish("0.7.0", good_archive());
  // Talks to the plug-in directly, because the app would pass on the record it was offered and
  // could not hand over an altered one.
  auto built = linux_plugin->build({});
  ASSERT_TRUE(built.has_value());
  auto offered = (*built)->check();
  ASSERT_TRUE(offered.has_value() && offered->has_value()) << offered.error().message();
  UpdateRecord record = **offered;
  // The unaltered record downloads without error, so the refusal below can only come from the
  // changed version.
  ASSERT_TRUE((*built)->download(record, {}).has_value());
  record.version = "0.7.1";
  EXPECT_EQ((*built)->download(record, {}).error().message(),
            "the signature check failed: the archive is signed as version 0.7.0, not 0.7.1");
}

TEST_F(LinuxPluginTest, TheBetaChannelReadsTheBetaManifest) {
  publish("0.7.0", good_archive());
  const auto beta_archive = good_archive("0.8.0-beta.1");
  // Publishes 0.8.0-beta.1 beside the regular 0.7.0, so the version that comes back tells which
  // manifest was read. The test ends at check(), so the beta archive is signed but never has to be
  // served.
  backend.write_file("updates/beta/linux-x86_64.json",
                     nlohmann::json{{"version", "0.8.0-beta.1"},
                                    {"notes", ""},
                                    {"pub_date", ""},
                                    {"url", "{{origin}}/updates/files/update.tar.gz"},
                                    {"signature", update_signer::to_base64(update_signer::signature_file(
                                                      key, beta_archive, "version:0.8.0-beta.1"))}}
                         .dump());
  // Switched on before the updater is built, since request headers such as the channel are handed
  // over at build time.
  state->app_settings.with([](settings::AppSettings& s) { s.beta_updates = true; });
  auto built = build_updater(*linux_app, true);
  ASSERT_TRUE(built.has_value());
  auto offered = (*built)->check();
  ASSERT_TRUE(offered.has_value() && offered->has_value());
  EXPECT_EQ((*offered)->version, "0.8.0-beta.1");
  EXPECT_EQ(backend->requests().back().header("X-TW-Channel"), "beta");
}

TEST_F(LinuxPluginTest, NoUpdateOnTheFeedIsUpToDate) {
  // Nothing was published, so the backend has no manifest to offer, and that must count as up to
  // date rather than as an error.
  EXPECT_EQ(check(*linux_app, true), UpdateStatus::up_to_date());
}

TEST_F(LinuxPluginTest, ABadKeyOrHeaderFailsTheBuild) {
  LinuxPluginConfig config;
  // The key is parsed by build(), so a bad setting shows up before any request is made.
  config.public_key = "not a key";
  LinuxUpdatePlugin broken(curl, config);
  EXPECT_THAT(broken.build({}).error().message(), HasSubstr("invalid update public key"));
  // The value contains a line break, which would end this header and start another one, "X: y".
  // The message names the header but does not repeat the value.
  EXPECT_EQ(linux_plugin->build({.headers = {{"X-TW-Channel", "beta\r\nX: y"}}}).error().message(),
            "invalid request header X-TW-Channel");
}

// ---- The diagnostic request ----

TEST_F(LinuxPluginTest, TheDiagnosticShowsStatusHeadersAndTheFirstThousandCharacters) {
  // 1499 + 1 characters but 1501 bytes, as the last character takes two in UTF-8.
  const std::string body = std::string(1499, 'b') + "\xC3\xA9";  // 1,500 characters
  backend->answer_next("/api/updates/linux-x86_64/0.6.17",
                       {200, body, "text/plain", {{"X-Odd", "caf\xC3\xA9"}}});
  // Joins the fixture's scripted plug-in with the real curl client: the diagnostic makes its own
  // request and does not go through the plug-in's check.
  auto s = services(plugin, curl);
  s.feed_origin = backend.origin();
  UpdaterContext diagnosing(std::move(s));
  const auto text = debug_update_check(diagnosing);
  const auto url = backend.origin() + "/api/updates/linux-x86_64/0.6.17";
  EXPECT_THAT(text, ::testing::StartsWith("App version (from package_info): 0.6.17\nRequest URL: " + url +
                                          "\nHTTP status: 200 OK\n"));
  // The header value is not plain ASCII and is shown as a single question mark, not in part.
  EXPECT_THAT(text, HasSubstr("\n  Header: X-Odd: ?\n"));
  // EndsWith proves the cut: were more than 1000 characters shown, the text would go on after
  // these.
  EXPECT_THAT(text, ::testing::EndsWith("\nBody (first 1000 chars): " + std::string(1000, 'b')));
  EXPECT_EQ(backend->requests().back().header("User-Agent"), "Tindlewick-Updater");
}

TEST_F(LinuxPluginTest, TheDiagnosticOfAnUnreachableFeedIsThreeLines) {
  auto s = services(plugin, curl);
  s.feed_origin = "http://127.0.0.1:1";
  UpdaterContext diagnosing(std::move(s));
  const auto text = debug_update_check(diagnosing);
  // MatchesRegex has to match the whole text, and [^\n]+ accepts no line break, so a fourth line
  // would fail. The reason itself is left open.
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        "App version \\(from package_info\\): 0\\.6\\.17\n"
                        "Request URL: http://127\\.0\\.0\\.1:1/api/updates/linux-x86_64/0\\.6\\.17\n"
                        "HTTP request FAILED: [^\n]+"));
}

}  // namespace
}  // namespace tindlewick::updater
