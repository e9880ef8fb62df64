// The plug-in contract the updater relies on, held over the real plug-in
// (reference backend, signed archives, a temporary install folder) and the
// scripted fake alike: no update, one update with its notes, a streamed
// download whose pieces add up to the archive with its declared length, an
// install that runs the before-exit callback first, and a failing download.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "http/client_curl.h"
#include "support/fake_update_plugin.h"
#include "support/reference_backend.h"
#include "support/temp_dir.h"
#include "tar_gz.h"
#include "update_signer/signer.h"
#include "updater/update_plugin_linux.h"

namespace tindlewick::updater {
namespace {

namespace fs = std::filesystem;

// Arranges what the feed says, for one kind of plug-in.
class Harness {
 public:
  virtual ~Harness() = default;
  virtual UpdatePlugin& plugin() = 0;
  virtual void offer_nothing() = 0;
  // Offers `version` with `notes` and a good archive; answers its bytes.
  virtual std::string offer(const std::string& version, const std::string& notes) = 0;
  // The offered archive's download fails.
  virtual void break_download() = 0;
};

// Runs the contract against the scripted fake, which needs no server, key or install folder.
class FakeHarness final : public Harness {
 public:
  UpdatePlugin& plugin() override { return fake_; }
  void offer_nothing() override { fake_.offer_nothing(); }
  std::string offer(const std::string& version, const std::string& notes) override {
    fake_.offer(version, notes);
    const std::string archive(5000, 'z');
    fake_.set_archive(archive, 700);
    return archive;
  }
  // The same words the real plug-in gives for a missing file, because the shared test compares the
  // whole message.
  void break_download() override { fake_.fail_download("the archive download answered 404 Not Found"); }

 private:
  test_support::FakeUpdatePlugin fake_;
};

class LinuxHarness final : public Harness {
 public:
  LinuxHarness() {
    // The folder has to exist first: an ofstream creates a file but not its parent directories.
    fs::create_directories(install_);
    // The unnamed stream creates the empty marker file and closes it at the end of the statement.
    std::ofstream(install_ / ".tindlewick-install");
    LinuxPluginConfig config;
    // The plug-in fills in the double-brace fields itself; with the values below the path becomes
    // /api/updates/linux-x86_64/0.6.17.
    config.endpoint = backend_.origin() + "/api/updates/{{target}}-{{arch}}/{{current_version}}";
    config.public_key = update_signer::public_key_setting(key_);
    config.arch = "x86_64";
    config.current_version = "0.6.17";
    config.install_dir = install_;
    config.installer = install_archive;
    plugin_ = std::make_unique<LinuxUpdatePlugin>(curl_, config);
  }
  UpdatePlugin& plugin() override { return *plugin_; }
  // Each test gets a new backend with no manifest written to it, so there is nothing to withdraw.
  void offer_nothing() override {}
  std::string offer(const std::string& version, const std::string& notes) override {
    auto tree = testing_archive::install_tree(version);
    // Without filler the tree would compress to a few hundred bytes and could arrive in one piece,
    // while the test expects more than one. These 307200 bytes keep their size through gzip.
    tree.push_back(testing_archive::file("share/filler", testing_archive::incompressible(300 * 1024)));
    const auto archive = testing_archive::tar_gz(tree);
    backend_.write_file("updates/files/u.tar.gz", archive);
    // The signature is made over exactly the bytes written above, and its comment names the same
    // version as the manifest. Changing one without the others turns this into a refused update.
    backend_.write_file("updates/linux-x86_64.json",
                        nlohmann::json{{"version", version},
                                       {"notes", notes},
                                       {"pub_date", "2026-12-01T00:00:00Z"},
                                       {"url", "{{origin}}/updates/files/u.tar.gz"},
                                       {"signature", update_signer::to_base64(update_signer::signature_file(
                                                         key_, archive, "version:" + version))}}
                            .dump());
    return archive;
  }
  // Only the archive goes; the manifest stays, so check() still offers the update and the failure
  // shows up in download().
  void break_download() override { fs::remove(backend_.files_dir() / "updates/files/u.tar.gz"); }

 private:
  test_support::ReferenceBackend backend_;
  test_support::TempDir root_;
  // Members are initialised in declaration order, so root_ has to stay above this line.
  fs::path install_ = root_.path() / "tindlewick";
  update_signer::SigningKey key_ = update_signer::generate_key();
  http::CurlClient curl_{system_clock()};
  // Declared last and therefore destroyed first, before the curl_ client that was handed to its
  // constructor.
  std::unique_ptr<LinuxUpdatePlugin> plugin_;
};

using MakeHarness = std::unique_ptr<Harness> (*)();

// The parameter is a function that makes a harness, not a harness, so each test starts from its
// own feed and install folder.
class UpdatePluginContract : public ::testing::TestWithParam<MakeHarness> {
 protected:
  std::unique_ptr<Harness> harness = GetParam()();
  bool before_exit_ran = false;
  // The callback captures this fixture, so the updater must not outlive the test. EXPECT is used
  // because ASSERT cannot return from a function that yields a value; a failed build is recorded
  // and gives null.
  std::unique_ptr<PluginUpdater> build() {
    auto built = harness->plugin().build({.before_exit = [this] { before_exit_ran = true; }});
    EXPECT_TRUE(built.has_value());
    return built ? std::move(*built) : nullptr;
  }
};

TEST_P(UpdatePluginContract, NoUpdateIsNothing) {
  harness->offer_nothing();
  auto offered = build()->check();
  ASSERT_TRUE(offered.has_value());
  // Two layers: the outer value says the check succeeded, the inner one whether there is an
  // update. An error would leave the outer one empty.
  EXPECT_FALSE(offered->has_value());
}

TEST_P(UpdatePluginContract, AnUpdateIsCheckedDownloadedInPiecesAndInstalled) {
  const auto archive = harness->offer("0.7.0", "Fixes");
  auto updater = build();
  auto offered = updater->check();
  ASSERT_TRUE(offered.has_value() && offered->has_value());
  EXPECT_EQ((*offered)->version, "0.7.0");
  EXPECT_EQ((*offered)->notes, "Fixes");

  std::size_t received = 0;
  int pieces = 0;
  std::optional<std::uint64_t> declared;
  // Each call reports the length of one piece, not a running total, hence the sum. The total may
  // be absent, and the last one reported is kept.
  auto bytes = updater->download(**offered, [&](std::size_t length, std::optional<std::uint64_t> total) {
    received += length;
    ++pieces;
    declared = total;
  });
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(*bytes, archive);
  EXPECT_EQ(received, archive.size());
  EXPECT_GT(pieces, 1);
  // An empty optional never equals a number, so this also fails when no length was declared.
  EXPECT_EQ(declared, archive.size());

  // Checked between the two steps to show that install(), not download(), triggers the callback.
  EXPECT_FALSE(before_exit_ran);
  EXPECT_TRUE(updater->install(**offered, *bytes).has_value());
  EXPECT_TRUE(before_exit_ran);
}

TEST_P(UpdatePluginContract, AFailedDownloadIsAnError) {
  harness->offer("0.7.0", "");
  // Must follow offer(), which writes the archive again and would undo the break.
  harness->break_download();
  auto updater = build();
  auto offered = updater->check();
  ASSERT_TRUE(offered.has_value() && offered->has_value());
  auto bytes = updater->download(**offered, [](std::size_t, std::optional<std::uint64_t>) {});
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "the archive download answered 404 Not Found");
}

// The unary plus turns the captureless lambda into a plain function pointer, the form MakeHarness
// names.
INSTANTIATE_TEST_SUITE_P(Fake, UpdatePluginContract, ::testing::Values(+[]() -> std::unique_ptr<Harness> {
                           return std::make_unique<FakeHarness>();
                         }));
// A second instantiation of the same suite: the three tests above run once for each harness, six
// in all.
INSTANTIATE_TEST_SUITE_P(Linux, UpdatePluginContract, ::testing::Values(+[]() -> std::unique_ptr<Harness> {
                           return std::make_unique<LinuxHarness>();
                         }));

}  // namespace
}  // namespace tindlewick::updater
