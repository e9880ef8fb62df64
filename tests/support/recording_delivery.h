#pragma once
// A paste::Delivery that records every call, in order, and answers with
// outcomes and errors set by the test (by default: everything succeeds, a
// paste completes with read "unknown" and restore "restored").

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "paste/delivery.h"

namespace tindlewick::test_support {

struct DeliveryCall {
  // "paste", "type", "reconcile", "enter", "clipboard".
  std::string kind;
  paste::DeliveryTarget target;
  std::string text;
  // reconcile only: what live typing had typed.
  std::string injected_text;
};

class RecordingDelivery final : public paste::Delivery {
 public:
  bool should_type_out(const paste::DeliveryTarget&) override {
    std::lock_guard lock(mutex_);
    return type_out_;
  }
  Result<paste::PasteOutcome> paste_text(const paste::DeliveryTarget& target,
                                         const std::string& text) override {
    return keystrokes("paste", target, text);
  }
  Result<paste::PasteOutcome> type_out_text(const paste::DeliveryTarget& target,
                                            const std::string& text) override {
    return keystrokes("type", target, text);
  }
  Result<void> reconcile(const paste::DeliveryTarget& target, const std::string& injected_text,
                         const std::string& final_text) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"reconcile", target, final_text, injected_text});
    if (reconcile_error_) return std::unexpected(*reconcile_error_);
    return {};
  }
  Result<void> press_enter_into_target(const paste::DeliveryTarget& target) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"enter", target, "", ""});
    if (enter_error_) return std::unexpected(*enter_error_);
    return {};
  }
  Result<void> copy_to_clipboard(const std::string& text) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"clipboard", {}, text, ""});
    if (clipboard_error_) return std::unexpected(*clipboard_error_);
    return {};
  }

  void type_out(bool on) {
    std::lock_guard lock(mutex_);
    type_out_ = on;
  }
  // The outcome (or error) of the next pastes and typing runs.
  void answer(Result<paste::PasteOutcome> outcome) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(outcome);
  }
  void fail_reconcile(TindlewickError error) {
    std::lock_guard lock(mutex_);
    reconcile_error_ = std::move(error);
  }
  void fail_enter(TindlewickError error) {
    std::lock_guard lock(mutex_);
    enter_error_ = std::move(error);
  }
  // Runs inside every paste or typing run (to block it, or look around).
  void during_delivery(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  // Back to the start: no calls, every answer the default.
  void reset() {
    std::lock_guard lock(mutex_);
    type_out_ = false;
    answer_ = completed();
    reconcile_error_.reset();
    enter_error_.reset();
    clipboard_error_.reset();
    hook_ = nullptr;
    calls_.clear();
  }

  std::vector<DeliveryCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.kind);
    return out;
  }

  static paste::PasteOutcome completed() {
    paste::PasteOutcome o;
    o.app = "gedit";
    o.window_class = "Gedit";
    o.read = "unknown";
    o.restore = "restored";
    return o;
  }

 private:
  Result<paste::PasteOutcome> keystrokes(const char* kind, const paste::DeliveryTarget& target,
                                         const std::string& text) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({kind, target, text, ""});
      hook = hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    return answer_;
  }

  mutable std::mutex mutex_;
  bool type_out_ = false;
  Result<paste::PasteOutcome> answer_ = completed();
  std::optional<TindlewickError> reconcile_error_;
  std::optional<TindlewickError> enter_error_;
  std::optional<TindlewickError> clipboard_error_;
  std::function<void()> hook_;
  std::vector<DeliveryCall> calls_;
};

}  // namespace tindlewick::test_support
