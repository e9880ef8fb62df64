#pragma once
// MessageDialogs for tests. Each question is recorded. Answers come from a
// queue of scripted answers, else the default answer; or, while answers are
// held, `confirm` waits (real time) until the test answers, the way a user
// keeps the asking task waiting.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "dialogs/message_dialog.h"

namespace tindlewick::test_support {

class FakeMessageDialogs final : public dialogs::MessageDialogs {
 public:
  bool confirm(const dialogs::Confirmation& question) override {
    std::unique_lock lock(mutex_);
    asked_.push_back(question);
    changed_.notify_all();
    if (hold_) {
      changed_.wait(lock, [this] { return !held_answers_.empty(); });
      const bool answer = held_answers_.front();
      held_answers_.pop_front();
      return answer;
    }
    if (scripted_.empty()) return default_answer_;
    const bool answer = scripted_.front();
    scripted_.pop_front();
    return answer;
  }

  // The next question is answered `ok` at once.
  void answer_next(bool ok) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(ok);
  }
  void set_default_answer(bool ok) {
    std::lock_guard lock(mutex_);
    default_answer_ = ok;
  }
  // From now on questions wait for `answer_waiting`.
  void hold_answers() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Waits until `count` questions have been asked, then answers one of those
  // waiting with `ok`.
  void answer_waiting(bool ok, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_.size() >= count; });
    held_answers_.push_back(ok);
    changed_.notify_all();
  }
  std::vector<dialogs::Confirmation> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<dialogs::Confirmation> asked_;
  std::deque<bool> scripted_;
  std::deque<bool> held_answers_;
  bool default_answer_ = false;
  bool hold_ = false;
};

}  // namespace tindlewick::test_support
