#pragma once
// The update feed and the changelog, served from files in one folder that a
// developer or a test fills:
//
//   <folder>/updates/<target>-<arch>.json        manifest of the stable channel
//   <folder>/updates/beta/<target>-<arch>.json   manifest of the beta channel
//                                                (the stable one when absent)
//   <folder>/updates/files/<name>                archives, at /updates/files/<name>
//   <folder>/changelog/<type>.json               the changelog of that type
//
// A manifest is a JSON object of five strings {version, notes, pub_date, url,
// signature}; "{{origin}}" in its url becomes this server's origin, so a
// manifest can point at an archive served here whatever the port. The feed
// answers 200 with the manifest when its version is newer than the running
// one, else 204. Pure file reading; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/semantic_version.h"

namespace tindlewick::backend_server::site_files {

// Version numbers of the feed (core/semantic_version.h).
using Version = SemanticVersion;
using ::tindlewick::compare_versions;
using ::tindlewick::parse_version;

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// GET /api/updates/<target>-<arch>/<current_version>. `folder` none: no
// update (204). A bad target, arch or version is 400; a manifest file that is
// not as described is 500 with the reason.
Answer update_manifest(const std::optional<std::filesystem::path>& folder, std::string_view target,
                       std::string_view arch, std::string_view current_version, bool beta,
                       std::string_view origin);

// GET /api/changelog?type=<type>: the file's bytes as they stand once they
// read as a JSON object with an `entries` array and a `latest_date` string.
Answer changelog(const std::optional<std::filesystem::path>& folder, std::string_view type);

// The archive file `name` may name, if it is a plain file name of the
// archives folder that exists.
std::optional<std::filesystem::path> archive_path(const std::optional<std::filesystem::path>& folder,
                                                  std::string_view name);

}  // namespace tindlewick::backend_server::site_files
