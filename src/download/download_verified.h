#pragma once
// `download_verified`: the streamed download of one hub file into a temporary
// file that is checked (status, web page, magic, length, digest), synced and
// renamed over the destination. A finished download is a complete file under
// its final name; a failed one leaves nothing behind and never touches an
// existing file under that name. Both engine kinds download through it.
//
// Memory use is bounded whatever the file size: the body is streamed to disk,
// and the digest is computed on a helper thread from at most eight copied
// chunks, so hashing overlaps receiving on fast links.
//
// download_verified blocks the calling thread on the network and the disk:
// run it from the blocking pool. Failures are TindlewickError::ModelDownload
// with the texts the user sees ("Model download failed: ...").

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "download/hub_client.h"
#include "fs/env.h"
#include "http/client.h"

namespace tindlewick::download {

// The first bytes of a body that the web-page and magic checks look at.
inline constexpr std::size_t kHeadBytes = 64;

// What a downloaded file must satisfy.
struct DownloadChecks {
  // 64 hexadecimal digits of either case, as read from the pointer text.
  std::optional<std::string> expected_sha256;
  // Smallest acceptable file, and smallest acceptable announced length.
  std::uint64_t min_size = 0;
  // Largest acceptable file, announced or streamed: a server that never stops
  // sending must not fill the disk.
  std::uint64_t max_size = UINT64_MAX;
  // Bytes the file must begin with.
  std::optional<std::string> magic;
};

// Called after each chunk is on disk with the bytes of this file written so
// far and the announced length, if any.
using ProgressCallback = std::function<void(std::uint64_t written, std::optional<std::uint64_t> total)>;

// Downloads `url` into `temp_path` (beside `destination`), checks it against
// `checks` and renames it over `destination`, syncing the file before and the
// folder after the rename (fs/atomic_file.h, through `files`). The temporary
// file is removed on every failure.
Result<void> download_verified(const HubClient& client, const std::string& url,
                               const std::filesystem::path& destination,
                               const std::filesystem::path& temp_path, const DownloadChecks& checks,
                               const ProgressCallback& on_progress, fs::Env& files = fs::posix_env());

// The first bytes of a body (at most kHeadBytes): refuses a web page, then a
// missing magic. Pure.
Result<void> check_head(std::string_view head, const DownloadChecks& checks);

// The message shown for a failure of the HTTP client.
TindlewickError map_stream_error(const http::Error& error,
                                 std::chrono::milliseconds read_timeout = kReadTimeout);

}  // namespace tindlewick::download
