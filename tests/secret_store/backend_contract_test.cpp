// One contract, three backends: the in-memory fake that other suites rely on,
// the libsecret backend against a real gnome-keyring, and the same backend as
// the program reaches it through the keyring module. Keeping them under the
// same cases is what makes the fake trustworthy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "secret_store/backend_libsecret.h"
#include "secret_store/backend_module.h"
#include "support/fake_secret_store.h"

namespace tindlewick::secret_store {
namespace {

using test_support::FakeKeyring;
using test_support::FakeSecretBackend;

struct BackendKind {
  std::string name;
  // Makes a backend of the given service name; backends made by one factory
  // share one keyring.
  std::function<std::function<std::unique_ptr<Backend>(std::string)>()> factory;
  bool needs_keyring;
};

void PrintTo(const BackendKind& kind, std::ostream* os) { *os << kind.name; }

class BackendContract : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam().needs_keyring && std::getenv("TINDLEWICK_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "no Secret Service in this environment: run the suite through "
                      "scripts/test-session.sh, which starts an unlocked gnome-keyring";
    }
    make_ = GetParam().factory();
    // Unique names per run, so a real keyring never holds leftovers that
    // change the outcome.
    const std::string suffix =
        std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    service_ = "com.tindlewick.test." + suffix;
    account_ = "account-" + suffix;
    backend_ = make_(service_);
  }
  void TearDown() override {
    if (backend_) backend_->remove(account_);
  }

  std::function<std::unique_ptr<Backend>(std::string)> make_;
  std::string service_;
  std::string account_;
  std::unique_ptr<Backend> backend_;
};

TEST_P(BackendContract, GetOfAnAccountNeverWrittenIsNone) {
  EXPECT_EQ(backend_->get(account_), std::nullopt);
}

TEST_P(BackendContract, SetThenGetReturnsExactlyTheStoredTextAndASecondSetReplacesIt) {
  const std::string secrets[] = {
      "sk-test-1234567890",
      "\xC3\x84\xC3\x96\xC3\x9C \xE2\x9C\x93 with blanks\nand a line break",
      std::string("with\0nul", 8),
      "",
  };
  for (const auto& secret : secrets) {
    SCOPED_TRACE(secret);
    ASSERT_TRUE(backend_->set(account_, secret).has_value());
    EXPECT_EQ(backend_->get(account_), secret);
  }
}

TEST_P(BackendContract, RemoveDeletesTheItemAndIgnoresAMissingOne) {
  ASSERT_TRUE(backend_->set(account_, "secret").has_value());
  backend_->remove(account_);
  EXPECT_EQ(backend_->get(account_), std::nullopt);
  backend_->remove(account_);
  backend_->remove("never-written-" + account_);
  EXPECT_EQ(backend_->get(account_), std::nullopt);
}

TEST_P(BackendContract, AccountsOfOneServiceAreIndependent) {
  const std::string other_account = account_ + "-other";
  ASSERT_TRUE(backend_->set(account_, "first").has_value());
  ASSERT_TRUE(backend_->set(other_account, "second").has_value());
  backend_->remove(other_account);
  EXPECT_EQ(backend_->get(account_), "first");
  EXPECT_EQ(backend_->get(other_account), std::nullopt);
}

TEST_P(BackendContract, ItemsOfAnotherServiceWithTheSameAccountAreNeitherReadNorDeleted) {
  auto other = make_(service_ + ".other");
  ASSERT_TRUE(other->set(account_, "theirs").has_value());

  EXPECT_EQ(backend_->get(account_), std::nullopt);
  ASSERT_TRUE(backend_->set(account_, "ours").has_value());
  backend_->remove(account_);

  EXPECT_EQ(other->get(account_), "theirs");
  other->remove(account_);
  EXPECT_EQ(other->get(account_), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BackendContract,
    ::testing::Values(BackendKind{"fake",
                                  [] {
                                    auto keyring = std::make_shared<FakeKeyring>();
                                    return [keyring](std::string service) -> std::unique_ptr<Backend> {
                                      return std::make_unique<FakeSecretBackend>(keyring, std::move(service));
                                    };
                                  },
                                  false},
                      BackendKind{"libsecret",
                                  [] {
                                    return [](std::string service) {
                                      return make_libsecret_backend(std::move(service));
                                    };
                                  },
                                  true},
                      BackendKind{"module",
                                  [] {
                                    return [](std::string service) -> std::unique_ptr<Backend> {
                                      return std::make_unique<ModuleBackend>(TW_LIBSECRET_MODULE,
                                                                             std::move(service));
                                    };
                                  },
                                  true}),
    [](const ::testing::TestParamInfo<BackendKind>& info) { return info.param.name; });

TEST(FakeSecretBackend, ReportsAnInjectedFailureAndStoresNothing) {
  auto keyring = std::make_shared<FakeKeyring>();
  FakeSecretBackend backend(keyring);
  keyring->fail_sets_with("Cannot reach the keyring");

  const auto result = backend.set(kUserTokenAccount, "token");

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Cannot reach the keyring");
  EXPECT_EQ(keyring->size(), 0u);
}

// Without a Secret Service on the bus the backend must say so and store
// nothing anywhere else: a set fails with a text, a get reads none.
TEST(LibsecretBackend, FailsWithATextWhenNoSecretServiceIsReachable) {
  // libsecret keeps its bus connection for the life of the process, so the
  // unreachable bus below only takes effect when no other case of this run
  // has connected first (ctest runs each case in a process of its own).
  if (std::getenv("TINDLEWICK_TEST_KEYRING") != nullptr &&
      ::testing::UnitTest::GetInstance()->test_to_run_count() > 1) {
    GTEST_SKIP() << "another case in this process may already hold a bus connection";
  }
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tindlewick-test-bus", 1);
  auto backend = make_libsecret_backend("com.tindlewick.test.unreachable");

  const auto result = backend->set("account", "s3cr3t-value-7f2a");
  const auto read = backend->get("account");

  if (saved != nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(result.error().find("s3cr3t-value-7f2a"), std::string::npos) << result.error();
  EXPECT_EQ(read, std::nullopt);
}

// Without its module the program's keyring is as one that cannot be used: a
// set fails naming the module, a get reads none, a remove does nothing.
TEST(ModuleBackend, WithoutItsModuleTheKeyringCannotBeUsedAndSetSaysWhy) {
  const std::filesystem::path missing = "/nonexistent/tindlewick-secret.so";
  ModuleBackend backend(missing, "com.tindlewick.test.module");
  const auto set = backend.set("account", "s3cr3t-value-7f2a");
  ASSERT_FALSE(set.has_value());
  EXPECT_NE(set.error().find("Cannot load the keyring module " + missing.string()), std::string::npos)
      << set.error();
  EXPECT_EQ(set.error().find("s3cr3t-value-7f2a"), std::string::npos) << set.error();
  EXPECT_EQ(backend.get("account"), std::nullopt);
  backend.remove("account");
  EXPECT_FALSE(backend.load().has_value());
}

}  // namespace
}  // namespace tindlewick::secret_store
