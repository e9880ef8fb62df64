// The update feed, its archives and the changelog, from the files folder.

#include "backend/site_files.h"
#include "backend_fixture.h"

namespace tindlewick::backend_server::testing_support {
namespace {

using ::testing::HasSubstr;

// Writes manifests, archives and changelogs into the backend's files folder and checks what the
// routes for updates, archives and the changelog answer from them. The helper builds a complete
// manifest whose url starts with an {{origin}} placeholder, which the feed replaces with the
// backend's own address. Tests then ask for the same platform with different running versions,
// channels or broken names. The last test uses no server and checks directly the version parsing
// and comparison.
std::string manifest(const std::string& version,
                     const std::string& url = "{{origin}}/updates/files/a.tar.gz") {
  return json{{"url", url},
              {"signature", "c2ln"},
              {"pub_date", "2026-01-02T03:04:05Z"},
              {"notes", "Fixes"},
              {"version", version}}
      .dump();
}

class SiteRoutes : public BackendTest {};

TEST_F(SiteRoutes, TheFeedOffersANewerVersionAsTheManifestRecord) {
  backend.write_file("updates/linux-x86_64.json", manifest("0.7.0"));
  auto reply = client.Get("/api/updates/linux-x86_64/0.6.17");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  // The body is compared as text, which fixes the order of the members as well as their values.
  // The manifest helper names them in another order, so the feed cannot simply pass on what it
  // read.
  EXPECT_EQ(reply->body, R"({"version":"0.7.0","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z","url":")" +
                             backend.origin() + R"(/updates/files/a.tar.gz","signature":"c2ln"})");
}

TEST_F(SiteRoutes, TheFeedAnswersNoContentForTheSameOrAnOlderVersionOrNoManifest) {
  backend.write_file("updates/linux-x86_64.json", manifest("0.6.17"));
  // The three paths stand for three reasons to offer nothing: the running version equals 0.6.17,
  // it is newer, or the platform has no manifest. The program cannot tell them apart, since each
  // gives 204 and an empty body.
  for (const std::string path : {"/api/updates/linux-x86_64/0.6.17", "/api/updates/linux-x86_64/1.0.0",
                                 "/api/updates/linux-aarch64/0.1.0"}) {
    auto reply = client.Get(path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 204) << path;
    EXPECT_EQ(reply->body, "") << path;
  }
}

TEST_F(SiteRoutes, TheBetaChannelHeaderPrefersTheBetaManifest) {
  backend.write_file("updates/linux-x86_64.json", manifest("0.7.0"));
  // Both manifests exist and both requests use the same path, so the header alone decides between
  // 0.7.0 and 0.8.0-beta.1.
  backend.write_file("updates/beta/linux-x86_64.json", manifest("0.8.0-beta.1"));
  auto stable = client.Get("/api/updates/linux-x86_64/0.6.17");
  auto beta = client.Get("/api/updates/linux-x86_64/0.6.17", httplib::Headers{{"X-TW-Channel", "beta"}});
  ASSERT_TRUE(stable && beta);
  EXPECT_EQ(json::parse(stable->body)["version"], "0.7.0");
  EXPECT_EQ(json::parse(beta->body)["version"], "0.8.0-beta.1");
}

TEST_F(SiteRoutes, BadFeedRequestsAndBrokenManifestsAreRefusedWithTheReason) {
  // This manifest has a version but lacks the other members. That is a fault in the files folder
  // and not in the request, hence the 500 where the other cases expect 400.
  backend.write_file("updates/linux-armv7.json", R"({"version":"1.0.0"})");
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"/api/updates/linux/0.6.17", 400, "Expected <target>-<arch>"},
      {"/api/updates/linux-x86_64/latest", 400, "The running version is not a version number"},
      {"/api/updates/linux-x%2E%2E/0.6.17", 400,
       "The target and architecture must be letters, digits or underscores"},
      {"/api/updates/linux-armv7/0.6.17", 500, "The manifest linux-armv7.json lacks the string notes"},
  };
  for (const auto& [path, status, message] : cases) {
    auto reply = client.Get(path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << path;
    EXPECT_EQ(error_of(reply), message) << path;
  }
}

TEST_F(SiteRoutes, ArchivesAreServedByPlainNameOnly) {
  const std::string archive(200'000, 'z');
  backend.write_file("updates/files/tindlewick-0.7.0.tar.gz", archive);
  // From updates/files the escaped path below decodes to ../../secret.txt, which is exactly this
  // file. Because it exists, the 404 shows that the name was refused and not that nothing was
  // found.
  backend.write_file("secret.txt", "no");
  auto reply = client.Get("/updates/files/tindlewick-0.7.0.tar.gz");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, archive);
  for (const std::string path :
       {"/updates/files/missing.tar.gz", "/updates/files/..%2F..%2Fsecret.txt", "/updates/files/.hidden"}) {
    auto refused = client.Get(path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << path;
  }
}

TEST_F(SiteRoutes, TheChangelogIsServedAsWrittenOnceItHasItsMembers) {
  const std::string desktop =
      R"({"latest_date":"2026-01-02","entries":[{"version":"0.7.0","summary":"New"}]})";
  backend.write_file("changelog/desktop.json", desktop);
  // Here entries is an object instead of a list and latest_date is absent, so the document must be
  // turned down with a 500 instead of being served as written.
  backend.write_file("changelog/broken.json", R"({"entries":{}})");
  auto reply = client.Get("/api/changelog?type=desktop");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, desktop);
  // The program's pages may read it, and only they.
  EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), "tindlewick-app://app");
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"/api/changelog", 400, "type is required"},
      {"/api/changelog?type=..%2Fupdates", 400, "The changelog type must be letters, digits, - or _"},
      {"/api/changelog?type=web", 404, "No changelog of type web"},
      {"/api/changelog?type=broken", 500, "The changelog broken lacks entries or latest_date"},
  };
  for (const auto& [path, status, message] : cases) {
    auto refused = client.Get(path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, status) << path;
    EXPECT_EQ(error_of(refused), message) << path;
    // Refusals need the header too, because a browser engine hides an answer without it from the
    // page, which then could not show the reason.
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), "tindlewick-app://app") << path;
  }
}

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
  // Neighbours differ by one rule each. Numbers compare as numbers, so 0.6.9 is below 0.6.17 and
  // beta.2 below beta.11, where comparing text would say the opposite. A numeric part ranks below
  // a word, as in alpha.1 and alpha.beta, and a pre-release ranks below its release.
  const std::vector<std::string> ascending{
      "0.6.9",        "0.6.17",        "0.7.0-alpha", "0.7.0-alpha.1", "0.7.0-alpha.beta",
      "0.7.0-beta.2", "0.7.0-beta.11", "0.7.0-rc.1",  "0.7.0",         "1.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = site_files::parse_version(ascending[i]);
    auto higher = site_files::parse_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_LT(site_files::compare_versions(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(site_files::compare_versions(*higher, *lower), 0);
    EXPECT_EQ(site_files::compare_versions(*lower, *lower), 0);
  }
  // Exactly three numbers are required, without leading zeros or a "v" in front. A hyphen must be
  // followed by a pre-release, and none of its dotted parts may be empty, which rules out "1.2.3-"
  // and "1.2.3-a..b".
  for (const std::string bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "v1.2.3"})
    EXPECT_FALSE(site_files::parse_version(bad)) << bad;
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
