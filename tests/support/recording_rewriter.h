#pragma once
// A Rewriter for the pipeline's tests: records every call and answers with the
// scripted outcome (a reply, or an error), or with what `respond` computes.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "providers/rewriter.h"

namespace tindlewick::test_support {

struct RewriteCall {
  std::string provider;
  std::string mode;
  std::string text;
  std::optional<std::string> language;

  bool operator==(const RewriteCall&) const = default;
};

class RecordingRewriter final : public providers::Rewriter {
 public:
  Result<providers::ProcessResponse> process_text_raw(std::string_view provider, std::string_view mode,
                                                      std::string_view text,
                                                      const std::optional<std::string>& language) override {
    RewriteCall call{std::string(provider), std::string(mode), std::string(text), language};
    std::function<Result<providers::ProcessResponse>(const RewriteCall&)> respond_now;
    Result<providers::ProcessResponse> scripted =
        std::unexpected(TindlewickError::provider("no reply scripted"));
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      respond_now = respond_;
      scripted = outcome_;
    }
    return respond_now ? respond_now(call) : scripted;
  }

  // Every later call answers `outcome`.
  void answer(Result<providers::ProcessResponse> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    respond_ = nullptr;
  }
  // Every later call answers what `respond` returns for it (it may block, to
  // hold a run inside the rewrite).
  void answer_with(std::function<Result<providers::ProcessResponse>(const RewriteCall&)> respond) {
    std::lock_guard lock(mutex_);
    respond_ = std::move(respond);
  }

  std::vector<RewriteCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RewriteCall> calls_;
  Result<providers::ProcessResponse> outcome_ =
      std::unexpected(TindlewickError::provider("no reply scripted"));
  std::function<Result<providers::ProcessResponse>(const RewriteCall&)> respond_;
};

}  // namespace tindlewick::test_support
