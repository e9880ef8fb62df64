#pragma once
// An in-memory GlobalShortcuts: keeps its own registry, refuses combinations
// marked as held by another application, and lets a test press and release
// registered combinations.

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "hotkeys/global_shortcut.h"

namespace tindlewick::test_support {

class FakeGlobalShortcuts final : public hotkeys::GlobalShortcuts {
 public:
  // Text of the refusal for a combination another application holds.
  static constexpr const char* kHeldElsewhere = "the key combination is held by another application";

  std::expected<void, hotkeys::ShortcutError> install(hotkeys::ShortcutHandler handler) override;
  std::expected<void, hotkeys::ShortcutError> register_shortcut(const hotkeys::Combination& c) override;
  std::expected<void, hotkeys::ShortcutError> unregister_shortcut(const hotkeys::Combination& c) override;
  bool is_registered(const hotkeys::Combination& c) const override;

  // Marks a combination as taken by some other application (register fails).
  void hold_elsewhere(const hotkeys::Combination& c);
  void hold_elsewhere(std::string_view hotkey_text);
  // Makes install fail.
  void refuse_install() { refuse_install_ = true; }

  // Registered by this application, by text (parsed) or id.
  bool is_registered(std::string_view hotkey_text) const;
  std::set<hotkeys::ShortcutId> registered() const;
  int register_calls() const;
  int unregister_calls() const;

  // Delivers a press or release to the handler when the combination is
  // registered; returns whether it was delivered.
  bool press(std::string_view hotkey_text);
  bool release(std::string_view hotkey_text);

 private:
  bool deliver(std::string_view hotkey_text, hotkeys::ShortcutState state);

  mutable std::mutex mutex_;
  hotkeys::ShortcutHandler handler_;
  bool refuse_install_ = false;
  std::set<hotkeys::ShortcutId> registered_;
  std::set<hotkeys::ShortcutId> held_elsewhere_;
  int register_calls_ = 0;
  int unregister_calls_ = 0;
};

// ---- implementation (header-only so that any suite can use it without
// linking order concerns between the support library and the areas)

namespace fake_shortcuts_detail {
inline hotkeys::Combination parse_or_throw(std::string_view text) {
  auto parsed = hotkeys::parse_hotkey(text);
  if (!parsed) throw std::invalid_argument("test hotkey does not parse: " + std::string(text));
  return *parsed;
}
}  // namespace fake_shortcuts_detail

inline std::expected<void, hotkeys::ShortcutError> FakeGlobalShortcuts::install(
    hotkeys::ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  if (refuse_install_) return std::unexpected(hotkeys::ShortcutError{"no display to grab keys on"});
  handler_ = std::move(handler);
  return {};
}

inline std::expected<void, hotkeys::ShortcutError> FakeGlobalShortcuts::register_shortcut(
    const hotkeys::Combination& c) {
  std::lock_guard lock(mutex_);
  ++register_calls_;
  auto id = hotkeys::shortcut_id(c);
  if (held_elsewhere_.contains(id)) return std::unexpected(hotkeys::ShortcutError{kHeldElsewhere});
  if (!registered_.insert(id).second)
    return std::unexpected(hotkeys::ShortcutError{"the key combination is already registered"});
  return {};
}

inline std::expected<void, hotkeys::ShortcutError> FakeGlobalShortcuts::unregister_shortcut(
    const hotkeys::Combination& c) {
  std::lock_guard lock(mutex_);
  ++unregister_calls_;
  if (registered_.erase(hotkeys::shortcut_id(c)) == 0)
    return std::unexpected(hotkeys::ShortcutError{"the key combination is not registered"});
  return {};
}

inline bool FakeGlobalShortcuts::is_registered(const hotkeys::Combination& c) const {
  std::lock_guard lock(mutex_);
  return registered_.contains(hotkeys::shortcut_id(c));
}

inline bool FakeGlobalShortcuts::is_registered(std::string_view hotkey_text) const {
  return is_registered(fake_shortcuts_detail::parse_or_throw(hotkey_text));
}

inline void FakeGlobalShortcuts::hold_elsewhere(const hotkeys::Combination& c) {
  std::lock_guard lock(mutex_);
  held_elsewhere_.insert(hotkeys::shortcut_id(c));
}

inline void FakeGlobalShortcuts::hold_elsewhere(std::string_view hotkey_text) {
  hold_elsewhere(fake_shortcuts_detail::parse_or_throw(hotkey_text));
}

inline std::set<hotkeys::ShortcutId> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

inline int FakeGlobalShortcuts::register_calls() const {
  std::lock_guard lock(mutex_);
  return register_calls_;
}

inline int FakeGlobalShortcuts::unregister_calls() const {
  std::lock_guard lock(mutex_);
  return unregister_calls_;
}

inline bool FakeGlobalShortcuts::deliver(std::string_view hotkey_text, hotkeys::ShortcutState state) {
  auto id = hotkeys::shortcut_id(fake_shortcuts_detail::parse_or_throw(hotkey_text));
  hotkeys::ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!registered_.contains(id) || !handler_) return false;
    handler = handler_;
  }
  handler(id, state);
  return true;
}

inline bool FakeGlobalShortcuts::press(std::string_view hotkey_text) {
  return deliver(hotkey_text, hotkeys::ShortcutState::Pressed);
}
inline bool FakeGlobalShortcuts::release(std::string_view hotkey_text) {
  return deliver(hotkey_text, hotkeys::ShortcutState::Released);
}

}  // namespace tindlewick::test_support
