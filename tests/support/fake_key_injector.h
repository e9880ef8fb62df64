#pragma once
// A KeyInjector that types into an in-memory "screen": characters append,
// Backspace erases the last character (Unicode scalar value), Return appends
// a line feed, Ctrl+V (or Ctrl+Shift+V) appends what the paste source gives.
// It records the paste keys and counts the Returns. A test can make it fail
// after some actions, and simulate modifier keys held by the user.

#include <unicode/utf8.h>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "native/accessibility.h"
#include "native/inject.h"

namespace tindlewick::test_support {

class FakeKeyInjector final : public native::KeyInjector {
 public:
  explicit FakeKeyInjector(native::Accessibility& trust) : trust_(trust) {}

  std::uint16_t v_keycode() override { return 55; }

  Result<void> post_paste_keys(std::uint16_t keycode, native::PasteKeys keys) override {
    if (!trust_.is_accessibility_trusted())
      return std::unexpected(TindlewickError::paste(std::string(native::kNotTrustedMessage)));
    std::function<std::string()> source;
    {
      std::lock_guard lock(mutex_);
      ++pastes_;
      paste_keys_.push_back(keys);
      last_v_keycode_ = keycode;
      if (fail_pastes_) return std::unexpected(TindlewickError::paste("failed to post Ctrl+V"));
      source = paste_source_;
    }
    const auto text = source ? source() : std::string();
    std::lock_guard lock(mutex_);
    screen_ += text;
    return {};
  }

  std::expected<void, native::InjectFailure> inject_text_delta(std::size_t backspaces,
                                                               std::string_view text) override {
    const auto plan = native::plan_text_delta(backspaces, text);
    if (plan.empty()) return {};
    if (!trust_.is_accessibility_trusted())
      return std::unexpected(native::InjectFailure{std::string(native::kNotTrustedMessage)});
    std::lock_guard lock(mutex_);
    ++typing_calls_;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      if (fail_after_ && *fail_after_ == actions_) {
        fail_after_.reset();
        return std::unexpected(native::InjectFailure{"the X server refused a key event", i, i});
      }
      ++actions_;
      std::visit(
          [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, native::BackspaceAction>) {
              erase_last();
            } else if constexpr (std::is_same_v<A, native::ReturnAction>) {
              screen_ += '\n';
              ++returns_;
            } else {
              char buffer[4];
              std::int32_t n = 0;
              UBool error = false;
              U8_APPEND(buffer, n, 4, static_cast<UChar32>(action.c), error);
              screen_.append(buffer, static_cast<std::size_t>(n));
            }
          },
          plan[i]);
    }
    return {};
  }

  std::uint8_t held_modifiers() override {
    std::lock_guard lock(mutex_);
    ++modifier_reads_;
    if (held_reads_left_ > 0) {
      --held_reads_left_;
      return held_;
    }
    return 0;
  }

  void release_modifiers() override {
    std::lock_guard lock(mutex_);
    ++releases_;
    if (!release_ignored_) held_reads_left_ = 0;
  }

  // ---- test controls

  std::string screen() const {
    std::lock_guard lock(mutex_);
    return screen_;
  }
  void set_screen(std::string text) {
    std::lock_guard lock(mutex_);
    screen_ = std::move(text);
  }
  void set_paste_source(std::function<std::string()> source) {
    std::lock_guard lock(mutex_);
    paste_source_ = std::move(source);
  }
  // The next typing call fails once this many actions have been posted in
  // all (counting from the start of the fake's life).
  void fail_after_actions(std::size_t actions) {
    std::lock_guard lock(mutex_);
    fail_after_ = actions;
  }
  void fail_pastes(bool fail) {
    std::lock_guard lock(mutex_);
    fail_pastes_ = fail;
  }
  // `mask` reads as held for the next `reads` calls of held_modifiers (or
  // until release_modifiers, unless `release_ignored`).
  void hold_modifiers(std::uint8_t mask, int reads, bool release_ignored = false) {
    std::lock_guard lock(mutex_);
    held_ = mask;
    held_reads_left_ = reads;
    release_ignored_ = release_ignored;
  }
  int pastes() const {
    std::lock_guard lock(mutex_);
    return pastes_;
  }
  // The keys of every paste posted, in order.
  std::vector<native::PasteKeys> paste_keys() const {
    std::lock_guard lock(mutex_);
    return paste_keys_;
  }
  // Return keys typed (never by a paste).
  int returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
  }
  int typing_calls() const {
    std::lock_guard lock(mutex_);
    return typing_calls_;
  }
  std::size_t actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }
  int releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
  }
  int modifier_reads() const {
    std::lock_guard lock(mutex_);
    return modifier_reads_;
  }

 private:
  void erase_last() {
    if (screen_.empty()) return;
    auto i = static_cast<std::int32_t>(screen_.size());
    UChar32 c;
    U8_PREV(screen_.data(), 0, i, c);
    screen_.resize(static_cast<std::size_t>(i));
  }

  native::Accessibility& trust_;
  mutable std::mutex mutex_;
  std::string screen_;
  std::function<std::string()> paste_source_;
  std::optional<std::size_t> fail_after_;
  bool fail_pastes_ = false;
  std::uint8_t held_ = 0;
  int held_reads_left_ = 0;
  bool release_ignored_ = false;
  int pastes_ = 0;
  std::vector<native::PasteKeys> paste_keys_;
  int returns_ = 0;
  int typing_calls_ = 0;
  std::size_t actions_ = 0;
  int releases_ = 0;
  int modifier_reads_ = 0;
  std::uint16_t last_v_keycode_ = 0;
};

}  // namespace tindlewick::test_support
