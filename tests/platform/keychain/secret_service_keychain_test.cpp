#include "platform/keychain/secret_service_keychain.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/keychain_error.hpp"
#include "platform/uuid.hpp"

namespace brivel::platform {
namespace {

// tests/support/with-secret-service sets this around a private D-Bus session with its own
// GNOME Keyring; without it these tests would touch the user's real keyrings.
bool hasPrivateSecretService() { return std::getenv("BRIVEL_TEST_SECRET_SERVICE") != nullptr; }

class SecretServiceKeychainItems : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hasPrivateSecretService()) {
      GTEST_SKIP() << "needs the Secret Service of tests/support/with-secret-service";
    }
  }

  SecretServiceKeychain keychain_;
  // A service of its own per test, so that no test sees another's items.
  const std::string service_ = "app.brivel.test." + newUuidV4();
};

TEST_F(SecretServiceKeychainItems, StoresReadsReplacesAndRemovesAnItem) {
  EXPECT_EQ(keychain_.read(service_, "openai"), std::nullopt);

  keychain_.write(service_, "openai", R"({"type":"api_key","key":"sk-1"})");
  EXPECT_EQ(keychain_.read(service_, "openai"), R"({"type":"api_key","key":"sk-1"})");

  keychain_.write(service_, "openai", "second");
  EXPECT_EQ(keychain_.read(service_, "openai"), "second");
  // Replacing updates the one item rather than adding a second.
  EXPECT_EQ(keychain_.accounts(service_), std::vector<std::string>{"openai"});

  EXPECT_TRUE(keychain_.remove(service_, "openai"));
  EXPECT_FALSE(keychain_.remove(service_, "openai"));
  EXPECT_EQ(keychain_.read(service_, "openai"), std::nullopt);
  EXPECT_TRUE(keychain_.accounts(service_).empty());
}

TEST_F(SecretServiceKeychainItems, KeepsDataByteForByte) {
  const std::vector<std::string> cases = {"", "  padded  ", "caf\xC3\xA9 \xF0\x9F\x94\x91",
                                          std::string("nul\0inside", 10)};
  for (const auto& data : cases) {
    SCOPED_TRACE(data);
    keychain_.write(service_, "account", data);
    EXPECT_EQ(keychain_.read(service_, "account"), data);
  }
}

TEST_F(SecretServiceKeychainItems, KeepsServicesAndAccountsApart) {
  const auto otherService = service_ + ".other";
  keychain_.write(service_, "anthropic", "a");
  keychain_.write(service_, "google", "g");
  keychain_.write(otherService, "anthropic", "other");

  EXPECT_EQ(keychain_.read(service_, "anthropic"), "a");
  EXPECT_EQ(keychain_.read(otherService, "anthropic"), "other");
  EXPECT_EQ(keychain_.read(otherService, "google"), std::nullopt);
  auto accounts = keychain_.accounts(service_);
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{"anthropic", "google"}));

  EXPECT_TRUE(keychain_.remove(otherService, "anthropic"));
  EXPECT_EQ(keychain_.read(service_, "anthropic"), "a");
}

// Runs in a CTest entry of its own: the throwaway keyring cannot be unlocked again without a
// prompt, so nothing may run after it in the same Secret Service.
class SecretServiceKeychainLocked : public SecretServiceKeychainItems {};

TEST_F(SecretServiceKeychainLocked, LockedKeyringIsAnErrorAndNotAMissingItem) {
  keychain_.write(service_, "stored", "data");
  const auto lockCommand =
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
      "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null";
  ASSERT_EQ(std::system(lockCommand), 0);

  using Operation = KeychainError::Operation;
  const auto expectLocked = [](Operation operation, const auto& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.kind(), KeychainError::Kind::locked);
      EXPECT_EQ(error.operation(), operation);
      EXPECT_EQ(error.status(), KeychainError::kStatusInteractionNotAllowed);
      EXPECT_STREQ(error.what(), "the keyring is locked; unlock it and try again");
    }
  };
  expectLocked(Operation::read, [&] { (void)keychain_.read(service_, "stored"); });
  expectLocked(Operation::read, [&] { (void)keychain_.read(service_, "absent"); });
  expectLocked(Operation::update, [&] { keychain_.write(service_, "stored", "new"); });
  expectLocked(Operation::add, [&] { keychain_.write(service_, "absent", "new"); });
}

// The plain test run has no private Secret Service; pointing the session bus at nothing shows
// the error a machine without one gives.
TEST(SecretServiceKeychainUnavailable, NamesTheMissingService) {
  if (hasPrivateSecretService()) GTEST_SKIP() << "a Secret Service is running";
  const auto* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> previous =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brivel-test-bus", 1);

  SecretServiceKeychain keychain;
  try {
    (void)keychain.read("app.brivel.test", "openai");
    ADD_FAILURE() << "no error";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.kind(), KeychainError::Kind::serviceUnavailable);
    EXPECT_EQ(error.status(), KeychainError::kStatusNotAvailable);
    EXPECT_NE(std::string(error.what()).find("org.freedesktop.secrets"), std::string::npos)
        << error.what();
  }

  if (previous) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace brivel::platform
