/*
 * Checks which links are handed to a handler program and which are refused, once against an
 * in-memory fake and once against the GIO opener. A typed fixture builds a harness for each test;
 * the test opens links through it and then asks what arrived. With GIO, a link travels through the
 * desktop's default-handler lookup to a shell script, which appends it to a log that the harness
 * polls. The handler folders and the XDG variables are shared by the whole process, while the log
 * is emptied for each harness. One further test looks at the environment the script was started
 * with.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/own_environment.h"
#include "opener/url_opener.h"
#include "support/fake_url_opener.h"
#include "support/temp_dir.h"

namespace tindlewick::opener {
namespace {

using test_support::TempDir;

// An opener and a way to see what its handler received.
class Harness {
 public:
  virtual ~Harness() = default;
  virtual UrlOpener& opener() = 0;
  // What the handler has received, waiting (bounded) for `count` addresses.
  virtual std::vector<std::string> received(std::size_t count) = 0;
};

class FakeHarness final : public Harness {
 public:
  UrlOpener& opener() override { return fake_; }
  // The fake keeps its own record of opened links, so there is nothing to wait for and the count
  // is ignored.
  std::vector<std::string> received(std::size_t) override { return fake_.opened(); }

 private:
  test_support::FakeUrlOpener fake_;
};

// GIO with a stand-in browser: a desktop entry whose program appends each
// argument to a file, made the default for http, https and mailto in XDG
// folders of this process (GIO reads them once per process, so they are made
// once and kept; each harness starts with an empty file).
class GioHarness final : public Harness {
 public:
  GioHarness() : opener_(make_gio_url_opener()) {
    // The static makes the folders on the first construction and reuses them afterwards. This has
    // to happen before the first link is opened, so that GIO finds the test handler.
    static const TempDir* dir = make_handler_folders();
    log_ = dir->path() / "opened.txt";
    // Empties the log left by an earlier test; otherwise its links would count towards this one.
    std::ofstream(log_, std::ios::trunc).flush();
  }
  UrlOpener& opener() override { return *opener_; }
  const std::filesystem::path& log() const { return log_; }
  // Reads the whole log every 20 ms until it holds at least `count` lines or 10 seconds have
  // passed. It returns what it has in either case, so a missing link shows up in the caller's
  // comparison and not as a hang.
  std::vector<std::string> received(std::size_t count) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    do {
      // The file is read again from its start, so lines from the previous pass must go or they
      // would appear twice.
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

 private:
  // Besides writing the files, this points the two XDG home folders and both search paths at them,
  // so handlers installed on the machine do not take part.
  static const TempDir* make_handler_folders() {
    auto* dir = new TempDir();  // kept for the whole process
    const auto data = dir->path() / "data";
    const auto config = dir->path() / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    const auto script = dir->path() / "browser.sh";
    // The environment is written before the link is logged, so once a link is visible in the log,
    // env.txt is complete. The quoted argument and the %s format keep the link's characters as
    // they came. The environment file is overwritten by each run, while the log grows.
    std::ofstream(script) << "#!/bin/sh\nenv > '" << (dir->path() / "env.txt").string() << "'\n"
                          << "printf '%s\\n' \"$1\" >> '" << (dir->path() / "opened.txt").string() << "'\n";
    // The desktop entry runs the script directly, so it needs the execute permission.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(data / "applications" / "tw-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nNoDisplay=true\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                            << "x-scheme-handler/http=tw-test-browser.desktop\n"
                                            << "x-scheme-handler/https=tw-test-browser.desktop\n"
                                            << "x-scheme-handler/mailto=tw-test-browser.desktop\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
    return dir;
  }

  std::filesystem::path log_;
  std::unique_ptr<UrlOpener> opener_;
};

// The environment the stand-in browser last ran with.
std::string handler_environment(const std::filesystem::path& opened_log) {
  std::ifstream in(opened_log.parent_path() / "env.txt");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The harness is a plain member, so each test gets a new one, and a harness type must be
// default-constructible.
template <typename H>
class UrlOpenerContract : public ::testing::Test {
 protected:
  H harness;
};

using Harnesses = ::testing::Types<FakeHarness, GioHarness>;
TYPED_TEST_SUITE(UrlOpenerContract, Harnesses);

TYPED_TEST(UrlOpenerContract, HandsWebAndMailLinksToTheirHandlerUnchanged) {
  // The first link holds characters a shell would act on, such as $(id), backticks, a pipe and an
  // ampersand, along with percent escapes. It has to arrive byte for byte, neither run nor
  // decoded.
  const std::vector<std::string> links{
      "https://example.com/auth/desktop?nonce=a%20b&x=$(id);`echo`|cat&q=%22",
      "http://127.0.0.1:8787/auth/desktop",
      "mailto:help@example.com?subject=Hi",
  };
  for (const auto& link : links) ASSERT_TRUE(this->harness.opener().open(link)) << link;
  // Handlers start on their own, so they may finish in any order.
  EXPECT_THAT(this->harness.received(links.size()), ::testing::UnorderedElementsAreArray(links));
}

TYPED_TEST(UrlOpenerContract, RefusesEveryOtherSchemeAndControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> refused{
      {"file:///etc/passwd", "only http, https and mailto links can be opened"},
      {"javascript:alert(1)", "only http, https and mailto links can be opened"},
      {"tindlewick://claim?token=t", "only http, https and mailto links can be opened"},
      {"/usr/bin/xterm", "only http, https and mailto links can be opened"},
      {"https://", "only http, https and mailto links can be opened"},
      {"", "only http, https and mailto links can be opened"},
      {"https://example.com/\nSet-Cookie", "the link holds a character that is not allowed"},
      {"https://example.com/a b", "the link holds a character that is not allowed"},
  };
  for (const auto& [link, message] : refused) {
    auto opened = this->harness.opener().open(link);
    ASSERT_FALSE(opened) << link;
    EXPECT_EQ(opened.error(), message) << link;
  }
  // A good link opened last acts as a probe: the exact list below would also show a refused link
  // that had reached the handler.
  ASSERT_TRUE(this->harness.opener().open("https://example.com/after"));
  EXPECT_EQ(this->harness.received(1), std::vector<std::string>{"https://example.com/after"});
}

TEST(GioUrlOpener, TheHandlerGetsTheUsersEnvironmentWithoutOurOwnDefaults) {
  GioHarness harness;
  ::unsetenv("TW_TEST_DISPLAY_DEFAULT");
  // The variable is unset first, so a value from outside cannot be mistaken for our default. The
  // next one is set the ordinary way and stands for the user's own.
  set_own_environment_default("TW_TEST_DISPLAY_DEFAULT", "ours");
  ::setenv("TW_TEST_USER_VARIABLE", "kept", 1);

  ASSERT_TRUE(harness.opener().open("https://example.com/env"));

  // Waiting for the link also makes sure the script has finished writing its environment.
  ASSERT_EQ(harness.received(1), std::vector<std::string>{"https://example.com/env"});
  const auto environment = handler_environment(harness.log());
  EXPECT_NE(environment.find("TW_TEST_USER_VARIABLE=kept\n"), std::string::npos);
  // The search is for the bare name, so the variable must be gone altogether, not merely changed
  // or emptied.
  EXPECT_EQ(environment.find("TW_TEST_DISPLAY_DEFAULT"), std::string::npos);
}

}  // namespace
}  // namespace tindlewick::opener
