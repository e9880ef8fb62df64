/*
 * Streams one HTTP response into a temporary file and puts it under its final name only after the
 * checks pass. The client's send drives two handlers: the first judges status, type and announced
 * length and then opens the file; the second checks the opening bytes and the size limit, feeds
 * StreamDigest and appends to the file. What is known only at the end (short bodies, final length,
 * digest) is judged after send returns, and commit comes last. The handlers share the locals of
 * download_verified by reference, and a return before commit destroys the writer, which removes
 * the temporary file.
 */
#include "download/download_verified.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "core/ascii.h"
#include "core/thread_guard.h"
#include "core/unicode_text.h"
#include "download/download_log.h"
#include "fs/atomic_file.h"
#include "http/status_text.h"

namespace tindlewick::download {
namespace {

constexpr std::string_view kWebPageMessage =
    "The download returned a web page instead of the model file. If you're on hotel/office Wi-Fi, "
    "sign in to the network in your browser first, then try again.";
constexpr std::string_view kBadFormatMessage =
    "Downloaded file isn't a valid model (unexpected file format). Please try again.";

TindlewickError failure(std::string message) { return TindlewickError::model_download(std::move(message)); }

// A Content-Type value counts only when it is printable ASCII (or tab).
bool content_type_is_web_page(std::string_view value) {
  // A value with any other byte counts as no web page instead of failing the download, which
  // leaves the decision to check_head.
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  // A prefix match lets parameters follow, as in "text/html; charset=utf-8".
  return starts_with_ignoring_ascii_case(trim_ascii(value), "text/html");
}

// The high half of a byte comes first, so 0xA7 gives "a7". The digits must be lower-case because
// the final comparison lowers only the expected digest.
std::string hex(const unsigned char* data, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// SHA-256 of a stream, computed on a thread of its own so that hashing
// overlaps receiving and writing: on a link faster than the hash (loopback,
// fast LANs) the download is then bound by the slower of the two, not their
// sum. Chunks are copied into a few reusable buffers; when all are in use the
// feeder waits, so memory stays at kBuffers chunks.
class StreamDigest {
 public:
  // ok() must be tested before update(): without a worker nothing empties the queue, and the ninth
  // update would wait forever. The thread starts in the body, once the members it uses are
  // initialised.
  StreamDigest() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
    if (ok_) worker_ = std::thread([this] { run_guarded("download digest", [this] { run(); }); });
  }
  // Joining keeps the worker from outliving the members it uses; destroying a joinable std::thread
  // would also end the process.
  ~StreamDigest() { stop(); }
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  bool ok() const { return ok_; }

  void update(std::string_view chunk) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return queued_.size() < kBuffers; });
    std::string buffer;
    // A returned buffer keeps its capacity, so the assign below need not allocate for a chunk that
    // fits.
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.assign(chunk);
    queued_.push_back(std::move(buffer));
    work_.notify_one();
  }

  // Waits for every queued chunk and returns the digest in lower-case hex.
  std::string finish() {
    // After the join no other thread touches ctx_, so it is used without the lock. SHA-256 fills
    // 32 bytes of raw, which become 64 digits. Call this once, after the last update.
    stop();
    std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), raw.data(), &length);
    return hex(raw.data(), length);
  }

 private:
  static constexpr std::size_t kBuffers = 8;

  void run() {
    for (;;) {
      std::string buffer;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return !queued_.empty() || closing_; });
        // closing_ alone does not end the loop: with three chunks still queued, all three are
        // hashed before the worker returns.
        if (queued_.empty()) return;
        buffer = std::move(queued_.front());
        queued_.pop_front();
      }
      // Hashed outside the lock so that update() can queue more meanwhile. A single worker taking
      // from the front keeps the chunks in stream order, on which the digest depends.
      EVP_DigestUpdate(ctx_.get(), buffer.data(), buffer.size());
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(buffer));
      space_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the worker cannot test the flag, miss the notification and then
      // sleep.
      closing_ = true;
      work_.notify_one();
    }
    // finish() and the destructor both come here; the second time the thread is no longer joinable
    // and nothing is left to wait for.
    if (worker_.joinable()) worker_.join();
  }

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx_;
  bool ok_ = false;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::deque<std::string> queued_;  // guarded by mutex_
  std::vector<std::string> spare_;  // guarded by mutex_
  bool closing_ = false;            // guarded by mutex_
  std::thread worker_;
};

// 16 MiB. With chunks of 6 MiB, written reaches 6, 12 and 18, so writeback starts at 18 and next
// at 36.
constexpr std::uint64_t kWritebackStep = 16ULL << 20;

}  // namespace

Result<void> check_head(std::string_view head, const DownloadChecks& checks) {
  // Leading space is skipped only for the page test; the magic is compared from byte 0. A body
  // starting "\n <HTML>" is thus refused with the sign-in hint before the magic test could call it
  // a bad format.
  const std::string_view rest = trim_unicode_space_start(head);
  for (std::string_view page_start : {"<!doctype", "<html", "<head"}) {
    if (starts_with_ignoring_ascii_case(rest, page_start))
      return std::unexpected(failure(std::string(kWebPageMessage)));
  }
  if (checks.magic && !head.starts_with(*checks.magic)) {
    return std::unexpected(failure(std::string(kBadFormatMessage)));
  }
  return {};
}

TindlewickError map_stream_error(const http::Error& error, std::chrono::milliseconds read_timeout) {
  switch (error.kind) {
    case http::Error::Kind::Timeout:
      // The cast drops fractions: the default limit prints as 30, one of 1500 ms as 1.
      return failure(fmt::format("Download stalled (no data for {} s). Check your connection and try again.",
                                 std::chrono::duration_cast<std::chrono::seconds>(read_timeout).count()));
    case http::Error::Kind::Connect:
      return failure("Couldn't connect to the download server. Check your connection and try again.");
    // With no redirect followed, the requested address itself was refused; otherwise the address
    // is a redirect's target.
    case http::Error::Kind::UrlRefused:
      return failure(
          error.redirects == 0
              ? fmt::format("Refused to download from {} (only https addresses are allowed).", error.url)
              : fmt::format("Refused to follow a redirect to {} (only https addresses are allowed).",
                            error.url));
    case http::Error::Kind::Setup:
      return failure(fmt::format("HTTP client init failed: {}", error.text));
    case http::Error::Kind::InvalidRequest:
    case http::Error::Kind::TooManyRedirects:
    case http::Error::Kind::BodyTooLarge:
    case http::Error::Kind::Other:
      break;
  }
  return failure(error.text);
}

Result<void> download_verified(const HubClient& client, const std::string& url,
                               const std::filesystem::path& destination,
                               const std::filesystem::path& temp_path, const DownloadChecks& checks,
                               const ProgressCallback& on_progress, fs::Env& files) {
  // Removes the temporary file unless the download is moved into place.
  std::optional<fs::AtomicFileWriter> file;
  StreamDigest digest;
  // Settled before the request goes out, so this failure costs no traffic and creates no file.
  if (!digest.ok()) {
    return std::unexpected(failure("Could not start the checksum computation"));
  }
  std::string head;
  head.reserve(kHeadBytes);
  bool head_done = false;
  std::uint64_t written = 0;
  std::uint64_t writeback_from = 0;
  // Set by on_head, read by on_chunk and the final checks. It stays empty when the response gives
  // no length, and the comparisons with it are then skipped.
  std::optional<std::uint64_t> announced;

  http::ResponseHandlers handlers;
  handlers.on_head = [&](const http::ResponseHead& response) -> Result<void> {
    if (response.status < 200 || response.status > 299) {
      return std::unexpected(failure(fmt::format("HTTP {}: {}", http::status_text(response.status), url)));
    }
    if (const auto* type = response.header("Content-Type"); type && content_type_is_web_page(*type)) {
      return std::unexpected(failure(std::string(kWebPageMessage)));
    }
    announced = response.content_length;
    if (announced && *announced < checks.min_size) {
      return std::unexpected(
          failure(fmt::format("Server reported {} bytes, expected at least {} \u2014 not a valid model file.",
                              *announced, checks.min_size)));
    }
    if (announced && *announced > checks.max_size) {
      return std::unexpected(
          failure(fmt::format("Server reported {} bytes, expected at most {} \u2014 not a valid model file.",
                              *announced, checks.max_size)));
    }
    // Opened only after the header checks, so a response refused by them creates no file.
    auto created = fs::AtomicFileWriter::begin(destination, {.mode = 0644, .env = &files, .temp = temp_path});
    if (!created)
      return std::unexpected(
          failure(fmt::format("Failed to create file: {}", created.error().error.message())));
    file.emplace(std::move(*created));
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
    if (!head_done) {
      // Chunks may be of any size: after one of 40 bytes, a chunk of 50 gives its first 24 to fill
      // the 64, and the check runs before that chunk is written.
      const auto take = std::min(kHeadBytes - head.size(), chunk.size());
      head.append(chunk.substr(0, take));
      if (head.size() == kHeadBytes) {
        if (auto ok = check_head(head, checks); !ok) return ok;
        head_done = true;
      }
    }
    // written never exceeds max_size, so the subtraction cannot wrap, whereas a sum could with the
    // default limit. With a limit of 100 and 90 written, 10 more bytes pass and 11 do not.
    if (chunk.size() > checks.max_size - written) {
      return std::unexpected(failure(
          fmt::format("The server sent more than {} bytes \u2014 not a valid model file.", checks.max_size)));
    }
    // The digest works on a copy, so the view need not outlive this handler. The call blocks while
    // the worker is a full queue behind, which holds up receiving.
    digest.update(chunk);
    if (auto appended = file->append(chunk); !appended) {
      // The writer is spent (its temporary file is already gone).
      auto error = std::move(appended.error().error);
      file.reset();
      return std::unexpected(failure(fmt::format("Write failed: {}", error.message())));
    }
    written += chunk.size();
    // Start writing back to the disk as the file grows, so the sync before
    // the rename does not have to write the whole file at the end. Errors
    // surface at that sync.
    if (written - writeback_from >= kWritebackStep) {
      file->start_writeback();
      writeback_from = written;
    }
    // An empty callback is allowed; calling one would throw.
    if (on_progress) on_progress(written, announced);
    return {};
  };

  if (auto result = client.http.send(client.get(url), handlers); !result) {
    auto& error = result.error();
    if (auto* transport = std::get_if<http::Error>(&error)) {
      // A body cut short of its announced length is the same fault as one
      // that ends early without an error.
      if (transport->partial_body && announced) {
        return std::unexpected(failure(
            fmt::format("Download incomplete ({} of {} bytes). Please try again.", written, *announced)));
      }
      return std::unexpected(map_stream_error(*transport, client.read_timeout));
    }
    // The other alternative is the error type that the handlers return, so it goes out with its
    // text unchanged.
    return std::unexpected(std::get<TindlewickError>(std::move(error)));
  }
  // A body shorter than kHeadBytes, even an empty one, never filled head, so its check happens
  // here.
  if (!head_done) {
    if (auto ok = check_head(head, checks); !ok) return ok;
  }
  if (announced && written != *announced) {
    return std::unexpected(
        failure(fmt::format("Download incomplete ({} of {} bytes). Please try again.", written, *announced)));
  }
  // Needed beside the test in on_head, which a response without an announced length passes
  // untested.
  if (written < checks.min_size) {
    return std::unexpected(failure(
        fmt::format("Downloaded file is too small ({} bytes) \u2014 not a valid model file.", written)));
  }
  const std::string computed = digest.finish();
  if (checks.expected_sha256) {
    const std::string& expected = *checks.expected_sha256;
    // The expected digest may be in either case while computed is lower-case, so it is lowered
    // first.
    if (ascii_lowered(expected) == computed) {
      download_log().info("[Download] Checksum verified");
    } else {
      return std::unexpected(failure(fmt::format("Checksum mismatch. Expected: {}..., got: {}...",
                                                 expected.substr(0, 16), computed.substr(0, 16))));
    }
  } else {
    download_log().warn("[Download] No expected checksum available; relying on size/type/magic checks");
  }
  // Only on_head opens the file, so a send that succeeded without calling it would leave nothing
  // to commit.
  if (!file) return std::unexpected(failure("Write failed: no file was created"));
  // A sync or close failure carries the step WriteTemp and so reads "Write failed".
  if (auto committed = file->commit(); !committed) {
    const auto& error = committed.error();
    return std::unexpected(
        failure(fmt::format("{} failed: {}", error.step == fs::AtomicWriteStep::Rename ? "Rename" : "Write",
                            error.error.message())));
  }
  return {};
}

}  // namespace tindlewick::download
