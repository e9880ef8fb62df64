#pragma once
// The self-update machinery as the updater drives it: build an updater for
// one check (with a before-exit callback and extra request headers), ask the
// feed, download and verify the archive, install it. update_plugin_linux.h is
// the real one (feed over HTTPS, minisign signatures, .tar.gz installs); tests
// use tests/support/fake_update_plugin.h. Failures are display texts, which
// the updater quotes after "updater setup: ", "download failed: " or alone.
//
// Threading: build and every PluginUpdater call block their caller (network,
// disk) and may run on any thread except the GTK main loop; one PluginUpdater
// is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "http/client.h"

namespace tindlewick::updater {

// One update the feed offers, as the manifest describes it.
struct UpdateRecord {
  std::string version;
  std::optional<std::string> notes{};
  std::string pub_date{};
  // Where the archive is.
  std::string url{};
  // The base64 text of the archive's minisign signature file.
  std::string signature{};

  bool operator==(const UpdateRecord&) const = default;
};

// Called for each piece of the archive: its length and the response's
// declared total length, when it declares one.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

class PluginUpdater {
 public:
  virtual ~PluginUpdater() = default;
  // Asks the feed. Nothing: no update for this copy.
  virtual Result<std::optional<UpdateRecord>> check() = 0;
  // Downloads the archive of `update`, calling `on_chunk` as it arrives, and
  // answers its bytes once the whole archive has been verified against the
  // configured public key.
  virtual Result<std::string> download(const UpdateRecord& update, const ChunkCallback& on_chunk) = 0;
  // Replaces the installed application with the verified archive `bytes`.
  // Runs the before-exit callback first.
  virtual Result<void> install(const UpdateRecord& update, const std::string& bytes) = 0;
};

struct UpdaterOptions {
  // Run before an install changes anything on disk.
  std::function<void()> before_exit{};
  // Sent with the feed request, after the plug-in's own.
  http::Headers headers{};
};

class UpdatePlugin {
 public:
  virtual ~UpdatePlugin() = default;
  // An updater configured from the application's updater settings plus
  // `options`; fails when the configuration or a header is unusable.
  virtual Result<std::unique_ptr<PluginUpdater>> build(UpdaterOptions options) = 0;
};

}  // namespace tindlewick::updater
