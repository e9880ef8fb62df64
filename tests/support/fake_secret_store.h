#pragma once
// An in-memory keyring for tests. One FakeKeyring stands for the user's
// keyring; FakeSecretBackend is the Backend of one service name over it, so
// two backends of different services share the keyring the way real items do.
// A test can make every `set` fail with a given text, as an unusable keyring
// would.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "secret_store/backend.h"

namespace tindlewick::test_support {

class FakeKeyring {
 public:
  std::optional<std::string> find(const std::string& service, const std::string& account) const;
  void store(const std::string& service, const std::string& account, std::string secret);
  void erase(const std::string& service, const std::string& account);
  size_t size() const;

  // Every later `set` of any backend on this keyring fails with `message`;
  // nullopt makes them succeed again.
  void fail_sets_with(std::optional<std::string> message);
  std::optional<std::string> set_failure() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> set_failure_;
};

class FakeSecretBackend final : public secret_store::Backend {
 public:
  explicit FakeSecretBackend(std::shared_ptr<FakeKeyring> keyring,
                             std::string service = std::string(secret_store::kService))
      : keyring_(std::move(keyring)), service_(std::move(service)) {}

  std::optional<std::string> get(std::string_view account) override;
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override;
  void remove(std::string_view account) override;

  FakeKeyring& keyring() { return *keyring_; }

 private:
  std::shared_ptr<FakeKeyring> keyring_;
  std::string service_;
};

}  // namespace tindlewick::test_support
