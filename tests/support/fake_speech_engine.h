#pragma once
// A speech engine (core/speech_engine.h) that answers what the test sets and
// keeps what it was asked. Until told otherwise it fails as an engine without
// a model: an Unreported "Model not loaded". Thread-safe: one lock around
// its answer and its requests.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/speech_engine.h"

namespace tindlewick::test_support {

class FakeSpeechEngine final : public SpeechEngine {
 public:
  // What a request held (the samples only counted).
  struct Request {
    SpeechPurpose purpose;
    std::string language;
    std::vector<std::string> vocabulary;
    std::size_t sample_count;
    double recording_seconds;
    std::optional<std::string> user_token;
  };

  // Every later transcription answers `result`.
  void answer(SpeechResult result) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(result);
  }

  SpeechResult transcribe(const SpeechRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(Request{request.purpose, request.language, request.vocabulary, request.samples.size(),
                                request.recording_seconds, request.user_token});
    return answer_;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  SpeechResult answer_ = std::unexpected(
      SpeechFailure{SpeechFailure::Kind::Unreported, TindlewickError::model_not_loaded(), {}});
  std::vector<Request> requests_;
};

}  // namespace tindlewick::test_support
