#pragma once
// Verified downloads of model files from the model hub, shared by both engine
// kinds: an HTTP client over libcurl, the expected SHA-256 read from the hub's
// Git-LFS pointer text, and a streamed download into a temporary file that is
// checked (status, web page, magic, length, digest), synced and renamed over
// the destination. A finished download is a complete file under its final
// name; a failed one leaves nothing behind and never touches an existing file
// under that name.
//
// Memory use is bounded whatever the file size: the body is streamed to disk,
// and the digest is computed on a helper thread from at most eight copied
// chunks, so hashing overlaps receiving on fast links.
//
// Every function blocks the calling thread on the network and the disk; run
// them from the blocking pool. One HttpClient serves the requests of one run,
// from one thread at a time. Failures are TindlewickError::ModelDownload with
// the texts the user sees ("Model download failed: ...").

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock.h"
#include "core/error.h"

namespace tindlewick::whisper::download {

// Longest wait for the next piece of a response before a download counts as
// stalled.
inline constexpr std::chrono::seconds kReadTimeout{30};
inline constexpr std::chrono::seconds kConnectTimeout{15};
inline constexpr int kMaxRedirects = 10;
// A Git-LFS pointer is about 130 bytes; a longer text under "/raw/" is the
// file itself (small files are not stored in LFS) and names no digest.
inline constexpr std::size_t kMaxPointerBytes = 4096;
// The first bytes of a body that the web-page and magic checks look at.
inline constexpr std::size_t kHeadBytes = 64;

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  // The stall deadline, measured on the client's Clock from the start of each
  // wait for data (response head or the next body chunk).
  std::chrono::milliseconds read_timeout = kReadTimeout;
  int max_redirects = kMaxRedirects;
  // How often a waiting client looks at its Clock; bounds how late a stall is
  // noticed.
  std::chrono::milliseconds poll_interval{50};
};

// A transport failure of the HTTP client, classified the way the messages
// need it.
struct TransportError {
  enum class Kind { Timeout, Connect, Other };
  Kind kind = Kind::Other;
  // The client's own description, e.g. "Failure when receiving data from the peer".
  std::string text;
  // Set for a body that ended before its announced length.
  bool partial_body = false;
};

// The head of the final (non-redirect) response.
struct ResponseHead {
  long status = 0;
  // The raw Content-Type value, if the header was sent.
  std::optional<std::string> content_type;
  // The announced Content-Length, if any.
  std::optional<std::uint64_t> content_length;
  // The URL that answered (after redirects).
  std::string url;
};

// Why a request ended early: the transport failed, or a handler refused.
using RequestFailure = std::variant<TransportError, TindlewickError>;

// Handlers of one streamed request. on_head runs once, before the first body
// byte; on_chunk for every piece of the body in order. Returning an error
// aborts the request with it.
struct ResponseHandlers {
  std::function<Result<void>(const ResponseHead&)> on_head;
  std::function<Result<void>(std::string_view chunk)> on_chunk;
};

// `http_client`: the one client of a download run. Follows at most
// max_redirects redirects, and only to https URLs (plain http is accepted only
// for loopback hosts, which tests use). TLS uses the system trust store.
class HttpClient {
 public:
  // Fails with "HTTP client init failed: {}".
  static Result<HttpClient> create(Clock& clock, HttpClientOptions options = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // A GET of `url` that streams the body into the handlers. Adds no headers of
  // its own. Ends with the handlers' first error, a TransportError, or success
  // once the body has been delivered completely.
  std::expected<void, RequestFailure> get(const std::string& url, const ResponseHandlers& handlers);

  const HttpClientOptions& options() const { return options_; }

  struct Impl;

 private:
  HttpClient(std::unique_ptr<Impl> impl, Clock& clock, HttpClientOptions options);
  std::unique_ptr<Impl> impl_;
  Clock* clock_;
  HttpClientOptions options_;
};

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

// The payload of the event "model-download-progress".
struct DownloadProgress {
  std::string model;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  double percentage = 0.0;
};
// {"model", "downloaded_bytes", "total_bytes", "percentage"} in that order.
nlohmann::ordered_json to_json(const DownloadProgress& progress);

inline constexpr std::string_view kProgressEvent = "model-download-progress";
inline constexpr std::string_view kCompleteEvent = "model-download-complete";

// The expected digest from the pointer text at `pointer_url`: two attempts,
// one straight after the other; a failed attempt logs a warning. Never an
// error: nullopt when no digest could be learned.
std::optional<std::string> fetch_lfs_sha256(HttpClient& client, const std::string& pointer_url);

// The digest named by a pointer text: the rest of the first line that starts
// with "oid sha256:", trimmed, when it is exactly 64 hexadecimal digits (case
// kept). Pure.
std::optional<std::string> parse_lfs_pointer(std::string_view text);

// Downloads `url` into `temp_path`, checks it against `checks` and renames it
// over `destination`. The temporary file is removed on every failure.
Result<void> download_verified(HttpClient& client, const std::string& url,
                               const std::filesystem::path& destination,
                               const std::filesystem::path& temp_path, const DownloadChecks& checks,
                               const ProgressCallback& on_progress);

// The first bytes of a body (at most kHeadBytes): refuses a web page, then a
// missing magic. Pure.
Result<void> check_head(std::string_view head, const DownloadChecks& checks);

// The message shown for a transport failure.
TindlewickError map_stream_error(const TransportError& error,
                                 std::chrono::milliseconds read_timeout = kReadTimeout);

// "404 Not Found": a status code with its standard reason phrase.
std::string status_text(long status);

// Owns the path of a partial download and deletes the file when it goes away
// still armed (a failed deletion is only logged).
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  void disarm() { armed_ = false; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

// A fresh random UUID version 4, hyphenated, lower case.
std::string random_uuid_v4();

// Holds the right to download one model; released when destroyed. Two runs
// for the same model would race on the same destination (and, for fixed
// temporary names, on the same partial file), so the second is refused.
class DownloadClaim {
 public:
  DownloadClaim(DownloadClaim&&) noexcept;
  DownloadClaim& operator=(DownloadClaim&&) = delete;
  ~DownloadClaim();

  // Claims `key` (a stable name of the model) for this process. Fails with
  // "{display_name} is already being downloaded. Wait for it to finish." while
  // another claim on `key` is alive. Any thread.
  static Result<DownloadClaim> acquire(const std::string& key, std::string_view display_name);

 private:
  explicit DownloadClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

}  // namespace tindlewick::whisper::download
