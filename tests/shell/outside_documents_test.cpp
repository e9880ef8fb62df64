// The JSON documents the program reads from outside itself, each where it is
// read: the update manifest from the feed, a second launch's message on the
// instance socket, the backend's error body, and the settings file as the
// crash reporter reads it. Each is one JSON value and nothing else: a NUL
// byte does not end the text (what follows it would be dropped unseen), and
// trailing text is refused.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "cloud/backend_client.h"
#include "crash_reporter/crash_report.h"
#include "support/fake_http_client.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "update_signer/signer.h"
#include "updater/update_plugin_linux.h"
#include "web_host/single_instance.h"

namespace tindlewick::shell {
namespace {

using namespace std::string_literals;

// One place that reads a document: a document it reads whole, and whether it
// read the text it was given as such a document.
struct Place {
  std::string name;
  std::string document;
  std::function<bool(const std::string& text)> reads;
};

// The reply of a listening instance to `text` sent as a second launch's
// message: "ok" when it took it.
std::string instance_answer(const std::filesystem::path& folder, const std::string& text) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder / "instance.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  const bool sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  for (ssize_t n; sent && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST(OutsideDocuments, EachPlaceReadsOneJsonValueAndRefusesANulByteOrTextAfterIt) {
  test_support::TempDir dir;

  // The update feed, answering the check with the text.
  test_support::FakeHttpClient feed;
  updater::LinuxPluginConfig config;
  config.endpoint = "https://updates.example/feed";
  config.public_key = update_signer::public_key_setting(update_signer::generate_key());
  config.current_version = "0.6.17";
  updater::LinuxUpdatePlugin plugin(feed, config);
  auto updater = plugin.build({});
  ASSERT_TRUE(updater) << updater.error().to_string();

  // A running instance listening for second launches.
  web_host::SingleInstance primary(dir.path() / "instance");
  ASSERT_EQ(primary.claim({{"/usr/bin/tindlewick"}, "/"}), web_host::InstanceRole::Primary);
  primary.listen([](web_host::SecondLaunch) {});

  // The backend, refusing feedback with the text as its error body.
  test_support::FakeHttpClient backend;
  auto state = state::AppState::create();
  cloud::CloudServices cloud{*state, backend, "https://backend.example"};

  const std::vector<Place> places = {
      {"the update manifest",
       // Not newer than the running copy: refused after it was read.
       R"({"version":"0.0.1","url":"https://updates.example/a.tar.gz","signature":"x"})",
       [&](const std::string& text) {
         feed.serve("https://updates.example/feed", test_support::FakeHttpClient::Reply::text(200, text));
         auto checked = (*updater)->check();
         return checked || checked.error().message() != "the update manifest is not a JSON object";
       }},
      {"a second launch's message", R"({"args":["/usr/bin/tindlewick","--silent"],"cwd":"/"})",
       [&](const std::string& text) { return instance_answer(dir.path() / "instance", text) == "ok"; }},
      {"the backend's error body", R"({"error":"Too many requests"})",
       [&](const std::string& text) {
         backend.serve("https://backend.example/api/beta-feedback",
                       test_support::FakeHttpClient::Reply::text(429, text, "application/json"));
         auto sent = cloud::submit_beta_feedback(cloud, "a@example.com", "A", "bug", "s", "d");
         return !sent && sent.error().to_string() == "Cloud error: Too many requests";
       }},
      {"the settings file as the crash reporter reads it", R"({"use_gpu":false})",
       [&](const std::string& text) {
         test_support::write_plain(dir.path() / "settings.json", text);
         return !crash_reporter::read_use_gpu_from(dir.path() / "settings.json");
       }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    EXPECT_TRUE(place.reads(place.document));
    EXPECT_TRUE(place.reads(place.document + "\r\n "));
    EXPECT_FALSE(place.reads(place.document + "\0"s));
    EXPECT_FALSE(place.reads(place.document + "\0 trailing text"s));
    EXPECT_FALSE(place.reads(place.document + "\n\0{}"s));
    EXPECT_FALSE(place.reads(place.document + " trailing text"));
  }
}

}  // namespace
}  // namespace tindlewick::shell
