#pragma once
// A hotkeys::Rewriter that records its requests and answers with a reply or
// an error set by the test. Its sanitiser trims white space and strips one
// pair of surrounding double quotes, enough to see that the pipeline uses
// the cleaned text.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hotkeys/rewriter.h"

namespace tindlewick::test_support {

struct RewriteRequest {
  std::string provider;
  std::string mode;
  std::string text;
  std::optional<std::string> language;
};

class RecordingRewriter final : public hotkeys::Rewriter {
 public:
  Result<hotkeys::RewriteReply> process_text_raw(const std::string& provider, const std::string& mode,
                                                 const std::string& text,
                                                 const std::optional<std::string>& language) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({provider, mode, text, language});
    return answer_;
  }
  std::string sanitize_llm_output(const std::string&, const std::string& output) override {
    std::string out = output;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '\n')) out.erase(0, 1);
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
  }

  void answer(Result<hotkeys::RewriteReply> reply) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(reply);
  }
  std::vector<RewriteRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  Result<hotkeys::RewriteReply> answer_ = std::unexpected(TindlewickError::provider("no reply set"));
  std::vector<RewriteRequest> requests_;
};

}  // namespace tindlewick::test_support
