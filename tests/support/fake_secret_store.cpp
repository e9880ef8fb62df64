/*
 * Keeps secrets in a map keyed by service and account, with each FakeKeyring method locking for
 * its own call. FakeSecretBackend adds its fixed service name to the account and forwards to the
 * shared keyring, so backends see each other's entries only when their service names match.
 */
#include "support/fake_secret_store.h"

namespace tindlewick::test_support {

std::optional<std::string> FakeKeyring::find(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void FakeKeyring::store(const std::string& service, const std::string& account, std::string secret) {
  std::lock_guard lock(mutex_);
  // Creates the entry or replaces an existing secret.
  items_[{service, account}] = std::move(secret);
}

void FakeKeyring::erase(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  // Erasing a missing entry does nothing.
  items_.erase({service, account});
}

size_t FakeKeyring::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void FakeKeyring::fail_sets_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  set_failure_ = std::move(message);
}

std::optional<std::string> FakeKeyring::set_failure() const {
  std::lock_guard lock(mutex_);
  return set_failure_;
}

std::optional<std::string> FakeSecretBackend::get(std::string_view account) {
  return keyring_->find(service_, std::string(account));
}

std::expected<void, std::string> FakeSecretBackend::set(std::string_view account, std::string_view secret) {
  // Checked before storing, so a failed set leaves the old secret in place. Reads and removals
  // ignore the set failure.
  if (auto failure = keyring_->set_failure()) return std::unexpected(std::move(*failure));
  keyring_->store(service_, std::string(account), std::string(secret));
  return {};
}

void FakeSecretBackend::remove(std::string_view account) { keyring_->erase(service_, std::string(account)); }

}  // namespace tindlewick::test_support
