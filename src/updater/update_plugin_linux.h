#pragma once
// The updater plug-in of this program on Linux (update_plugin.h holds the
// contract):
// - check: GET of the endpoint with {{target}}, {{arch}} and
//   {{current_version}} filled in; 204 or 404 means no update, 200 carries
//   the manifest {version, notes, pub_date, url, signature} (at most
//   `manifest_cap` bytes). The manifest's version must be the one the
//   signature's trusted comment names ("version:<v>", minisign.h), and
//   newer than the running one; so the feed cannot roll a copy back, not
//   even with an older signed archive under a newer number.
// - download: GET of the manifest's url through the shared HTTP client (https,
//   or http to loopback; every redirect checked), at most `archive_cap`
//   bytes, a stall deadline between pieces and a deadline for the whole
//   download (download_deadline), so a feed that trickles bytes just fast
//   enough to dodge the stall deadline cannot hold the check for days; then
//   the minisign signature of the manifest is checked over the whole archive
//   with the configured key, and its trusted comment must name the version
//   of the update record.
// - install: the before-exit callback, then the configured installer
//   (archive_install.h) into the install folder.
// Any thread; see update_plugin.h.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "http/client.h"
#include "updater/archive_install.h"
#include "updater/update_plugin.h"

namespace tindlewick::updater {

struct LinuxPluginConfig {
  // The feed address template, e.g.
  // "https://tindlewick.app/api/updates/{{target}}-{{arch}}/{{current_version}}".
  std::string endpoint;
  // The base64 text of the minisign public-key file.
  std::string public_key;
  std::string target = "linux";
  // The architecture as `uname` names it ("x86_64", "aarch64").
  std::string arch;
  std::string current_version;
  // The folder the running copy was started from, and its program's name.
  std::filesystem::path install_dir;
  std::string executable_name = "tindlewick";
  std::size_t manifest_cap = 64 * 1024;
  std::size_t archive_cap = 512u << 20;
  ExtractLimits extract_limits{};
  // Installs a verified archive (install_archive, or the archive module's in
  // the program, so libarchive is loaded only to install an update).
  // Without one, an install fails and the install folder stays as it was.
  InstallArchive installer{};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The feed request as a whole, and the longest pause of an archive download.
  std::chrono::milliseconds check_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  // The slowest average rate, in bytes per second, at which an archive of
  // `archive_cap` bytes still arrives within download_deadline.
  std::size_t download_min_rate = 64 * 1024;
};

// The longest an archive download may take as a whole: `archive_cap` bytes
// at `download_min_rate`, plus one `stall_timeout` for the answer to begin.
// With the defaults 8192 s + 60 s (2 h 17 min 32 s), well inside the six
// hours between two checks.
std::chrono::milliseconds download_deadline(const LinuxPluginConfig& config);

// The configuration of this copy: the feed at `feed_origin`, archives
// signed with `public_key` (base64 of the minisign public-key file), the
// machine's architecture, `current_version`, and the folder of the running
// executable, installing with `installer`. Start-up thread (reads
// /proc/self/exe once).
LinuxPluginConfig linux_plugin_config(const std::string& current_version, const std::string& feed_origin,
                                      const std::string& public_key, InstallArchive installer);

// The restart after an install: executes the installed program of `config`
// in place (relaunch.h) with the options among `launch_args`, the arguments
// this process was started with (without the program name); a link it was
// started with is not passed on. Returns only when the exec failed, with the
// reason.
std::string restart_installed_copy(const LinuxPluginConfig& config,
                                   const std::vector<std::string>& launch_args);

// The built-in feed origin ("https://...", TINDLEWICK_UPDATE_ORIGIN at
// build time).
std::string update_feed_origin();

// The built-in public key of update archives (TINDLEWICK_UPDATE_PUBKEY at
// build time).
std::string update_public_key();

// The machine's architecture from uname ("x86_64").
std::string machine_arch();

class LinuxUpdatePlugin final : public UpdatePlugin {
 public:
  // `http` must outlive the plug-in and the updaters it builds.
  LinuxUpdatePlugin(http::Client& http, LinuxPluginConfig config);
  Result<std::unique_ptr<PluginUpdater>> build(UpdaterOptions options) override;

 private:
  http::Client& http_;
  LinuxPluginConfig config_;
};

}  // namespace tindlewick::updater
