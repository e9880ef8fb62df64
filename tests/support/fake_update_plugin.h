#pragma once
// An UpdatePlugin that answers from a script: what the feed offers, the
// archive and the pieces it arrives in, and failures of each step. It counts
// every call, keeps the options of each build, and can hold a download after
// its first piece until the test lets it go (for checks that overlap).
// Any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/update_plugin.h"

namespace tindlewick::test_support {

class FakeUpdatePlugin final : public updater::UpdatePlugin {
 private:
  template <typename F>
  auto locked(F f) const {
    std::lock_guard lock(mutex_);
    return f();
  }

 public:
  // ---- Script ----
  void offer(std::string version, std::optional<std::string> notes = std::nullopt) {
    std::lock_guard lock(mutex_);
    check_ = std::optional<updater::UpdateRecord>(updater::UpdateRecord{
        .version = std::move(version), .notes = std::move(notes), .url = "fake://archive"});
  }
  void offer_nothing() {
    std::lock_guard lock(mutex_);
    check_ = std::optional<updater::UpdateRecord>();
  }
  void fail_check(std::string text) {
    std::lock_guard lock(mutex_);
    check_ = std::unexpected(TindlewickError::network(std::move(text)));
  }
  void fail_build(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    build_error_ = std::move(text);
  }
  void fail_download(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    download_error_ = std::move(text);
  }
  void fail_install(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    install_error_ = std::move(text);
  }
  // The archive, handed over in pieces of `piece` bytes (0: one piece), with
  // its length declared or not.
  void set_archive(std::string bytes, std::size_t piece = 0, bool declare_length = true) {
    std::lock_guard lock(mutex_);
    archive_ = std::move(bytes);
    piece_ = piece;
    declare_length_ = declare_length;
  }
  // Downloads stop after their first piece until release_downloads().
  void hold_downloads() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release_downloads() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    changed_.notify_all();
  }
  // Waits (real time) until `count` downloads have started.
  bool wait_for_downloads(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return downloads_ >= count; });
  }

  // ---- What happened ----
  int builds() const {
    return locked([&] { return static_cast<int>(options_.size()); });
  }
  int checks() const {
    return locked([&] { return checks_; });
  }
  int downloads() const {
    return locked([&] { return downloads_; });
  }
  // The request headers of each build, in order.
  std::vector<http::Headers> build_headers() const {
    return locked([&] {
      std::vector<http::Headers> out;
      for (const auto& o : options_) out.push_back(o.headers);
      return out;
    });
  }
  // (version, archive bytes) of every install asked for, in order.
  std::vector<std::pair<std::string, std::string>> installs() const {
    return locked([&] { return installs_; });
  }

  // ---- UpdatePlugin ----
  Result<std::unique_ptr<updater::PluginUpdater>> build(updater::UpdaterOptions options) override {
    std::lock_guard lock(mutex_);
    options_.push_back(options);
    if (build_error_) return std::unexpected(TindlewickError::io(*build_error_));
    return std::make_unique<Updater>(*this, std::move(options));
  }

 private:
  class Updater final : public updater::PluginUpdater {
   public:
    Updater(FakeUpdatePlugin& plugin, updater::UpdaterOptions options)
        : plugin_(plugin), options_(std::move(options)) {}
    Result<std::optional<updater::UpdateRecord>> check() override {
      std::lock_guard lock(plugin_.mutex_);
      ++plugin_.checks_;
      return plugin_.check_;
    }
    Result<std::string> download(const updater::UpdateRecord&,
                                 const updater::ChunkCallback& on_chunk) override {
      std::string archive;
      std::size_t piece = 0;
      bool declare = true;
      {
        std::lock_guard lock(plugin_.mutex_);
        archive = plugin_.archive_;
        piece = plugin_.piece_ == 0 ? std::max<std::size_t>(archive.size(), 1) : plugin_.piece_;
        declare = plugin_.declare_length_;
      }
      const std::optional<std::uint64_t> total =
          declare ? std::optional<std::uint64_t>(archive.size()) : std::nullopt;
      // A download counts as started once its first piece has been handed
      // over, so a test that waits for it sees that piece's progress.
      auto started = [&] {
        std::unique_lock lock(plugin_.mutex_);
        ++plugin_.downloads_;
        plugin_.changed_.notify_all();
        plugin_.changed_.wait(lock, [&] { return !plugin_.hold_; });
      };
      if (archive.empty()) started();
      for (std::size_t at = 0; at < archive.size(); at += piece) {
        on_chunk(std::min(piece, archive.size() - at), total);
        if (at == 0) started();
      }
      std::lock_guard lock(plugin_.mutex_);
      if (plugin_.download_error_) return std::unexpected(TindlewickError::network(*plugin_.download_error_));
      return archive;
    }
    Result<void> install(const updater::UpdateRecord& update, const std::string& bytes) override {
      if (options_.before_exit) options_.before_exit();
      std::lock_guard lock(plugin_.mutex_);
      plugin_.installs_.emplace_back(update.version, bytes);
      if (plugin_.install_error_) return std::unexpected(TindlewickError::io(*plugin_.install_error_));
      return {};
    }

   private:
    FakeUpdatePlugin& plugin_;
    updater::UpdaterOptions options_;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Result<std::optional<updater::UpdateRecord>> check_ = std::optional<updater::UpdateRecord>();
  std::optional<std::string> build_error_, download_error_, install_error_;
  std::string archive_ = "archive";
  std::size_t piece_ = 0;
  bool declare_length_ = true;
  bool hold_ = false;
  int checks_ = 0;
  int downloads_ = 0;
  std::vector<updater::UpdaterOptions> options_;
  std::vector<std::pair<std::string, std::string>> installs_;
};

}  // namespace tindlewick::test_support
