#include "agent/provider/auth/auth_storage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/keychain_auth_credential_store.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/keychain_error.hpp"

namespace brivel::agent {
namespace {

constexpr auto kService = "app.brivel.test.providers";

// An AuthStorage over an in-memory keychain, with command-line logins and environment
// variables the test sets. The sources record which providers they were asked about.
class AuthStorageFixture : public ::testing::Test {
 protected:
  AuthStorageFixture()
      : storage_(
            std::make_unique<KeychainAuthCredentialStore>(keychain_, kService),
            [this](const std::string& provider) -> std::optional<Credential> {
              cliAsked_.push_back(provider);
              if (cliError_) throw *cliError_;
              const auto found = logins_.find(provider);
              if (found == logins_.end()) return std::nullopt;
              return found->second;
            },
            [this](const std::string& provider) -> std::optional<std::string> {
              environmentAsked_.push_back(provider);
              const auto found = environment_.find(provider);
              if (found == environment_.end()) return std::nullopt;
              return found->second;
            }) {}

  std::shared_ptr<platform::InMemoryKeychain> keychain_ =
      std::make_shared<platform::InMemoryKeychain>();
  std::map<std::string, Credential> logins_;
  std::optional<AgentError> cliError_;
  std::map<std::string, std::string> environment_;
  std::vector<std::string> cliAsked_;
  std::vector<std::string> environmentAsked_;
  AuthStorage storage_;
};

using AuthStorageLookup = AuthStorageFixture;

TEST_F(AuthStorageLookup, FirstSourceWithAKeyWins) {
  storage_.setFallbackResolver([](const std::string&) { return std::string("fallback"); });
  EXPECT_EQ(storage_.resolve("openai"), "fallback");

  environment_["openai"] = "env";
  EXPECT_EQ(storage_.resolve("openai"), "env");

  logins_["openai"] = Credential::oauth("cli-access", "cli-refresh", 0);
  EXPECT_EQ(storage_.resolve("openai"), "cli-access");

  storage_.storeAPIKey("stored", "openai");
  EXPECT_EQ(storage_.resolve("openai"), "stored");

  storage_.setRuntimeApiKey("runtime", "openai");
  EXPECT_EQ(storage_.getApiKey("openai"), "runtime");

  // Each source is consulted afresh: clearing the override falls back to the keychain.
  storage_.clearOverride("openai");
  EXPECT_EQ(storage_.resolve("openai"), "stored");
  EXPECT_TRUE(storage_.remove("openai"));
  EXPECT_EQ(storage_.resolve("openai"), "cli-access");
}

TEST_F(AuthStorageLookup, EmptyValuesOfEarlierSourcesStillWin) {
  storage_.storeAPIKey("stored", "brivel");
  storage_.setRuntimeApiKey("", "brivel");
  EXPECT_EQ(storage_.resolve("brivel"), "");

  storage_.storeAPIKey("", "openai");
  environment_["openai"] = "env";
  EXPECT_EQ(storage_.resolve("openai"), "");

  storage_.setFallbackResolver([](const std::string&) { return std::string(); });
  EXPECT_EQ(storage_.resolve("nothing"), "");
}

TEST_F(AuthStorageLookup, NothingAnywhereIsNoKeyAndNoError) {
  EXPECT_EQ(storage_.resolve("brivel"), std::nullopt);
  EXPECT_EQ(cliAsked_, std::vector<std::string>{"brivel"});
  EXPECT_EQ(environmentAsked_, std::vector<std::string>{"brivel"});
}

TEST_F(AuthStorageLookup, StoredOAuthTokenIsUsedWhateverItsExpiry) {
  storage_.store(Credential::oauth("old-access", "r", 1), "google-code-assist");
  logins_["google-code-assist"] = Credential::oauth("cli", "r", 0);
  EXPECT_EQ(storage_.resolve("google-code-assist"), "old-access");
  EXPECT_TRUE(cliAsked_.empty());
}

TEST_F(AuthStorageLookup, FailingSourceEndsTheLookup) {
  environment_["openai-codex"] = "env";
  cliError_ = AgentError::auth(AuthFailure::rejected("refresh failed"));
  EXPECT_THROW((void)storage_.resolve("openai-codex"), AgentError);

  cliError_.reset();
  keychain_->write(kService, "openai-codex", "not json");
  try {
    (void)storage_.resolve("openai-codex");
    ADD_FAILURE() << "no error";
  } catch (const AgentError& error) {
    const auto* storage = error.getIf<StorageFailure>();
    ASSERT_NE(storage, nullptr);
    const auto* readFailed = storage->getIf<StorageFailure::ReadFailed>();
    ASSERT_NE(readFailed, nullptr);
    EXPECT_EQ(readFailed->path, "keychain:openai-codex");
    EXPECT_EQ(readFailed->reason.rfind("credential decode failed: ", 0), 0U);
  }
  EXPECT_THROW((void)storage_.credential("openai-codex"), AgentError);
  EXPECT_THROW((void)storage_.baseURL("openai-codex"), AgentError);
  EXPECT_EQ(storage_.providerIds(), std::vector<std::string>{"openai-codex"});
  EXPECT_TRUE(storage_.remove("openai-codex"));
  EXPECT_EQ(storage_.resolve("openai-codex"), "env");
}

TEST_F(AuthStorageLookup, CredentialIsTheStoredOneElseTheLogin) {
  environment_["openai"] = "env";
  storage_.setRuntimeApiKey("runtime", "openai");
  storage_.setFallbackResolver([](const std::string&) { return std::string("fallback"); });
  EXPECT_EQ(storage_.credential("openai"), std::nullopt);
  EXPECT_EQ(storage_.resolve("openai"), "runtime");

  logins_["openai"] = Credential::oauth("cli", "r", 0);
  EXPECT_EQ(storage_.credential("openai"), Credential::oauth("cli", "r", 0));
  storage_.storeAPIKey("k", "openai", "https://base");
  EXPECT_EQ(storage_.credential("openai"), Credential::apiKey("k", "https://base"));
  EXPECT_TRUE(environmentAsked_.empty());
}

TEST_F(AuthStorageLookup, BaseURLComesFromTheStoredApiKeyOnly) {
  logins_["anthropic"] = Credential::apiKey("cli", "https://cli-base");
  EXPECT_EQ(storage_.baseURL("anthropic"), std::nullopt);
  storage_.storeAPIKey("k", "anthropic");
  EXPECT_EQ(storage_.baseURL("anthropic"), std::nullopt);
  storage_.storeAPIKey("k", "anthropic", "https://proxy");
  EXPECT_EQ(storage_.baseURL("anthropic"), "https://proxy");
  storage_.store(Credential::oauth("a", "r", 0, {{"base_url", "https://meta"}}), "anthropic");
  EXPECT_EQ(storage_.baseURL("anthropic"), std::nullopt);
}

TEST_F(AuthStorageLookup, StoreReplacesAndRemoveLeavesRuntimeKeys) {
  storage_.storeAPIKey("one", "openai");
  storage_.storeAPIKey("two", "openai");
  EXPECT_EQ(storage_.providerIds(), std::vector<std::string>{"openai"});
  EXPECT_EQ(storage_.credential("openai"), Credential::apiKey("two"));

  storage_.setOverride("runtime", "openai");
  EXPECT_TRUE(storage_.remove("openai"));
  EXPECT_FALSE(storage_.remove("openai"));
  EXPECT_EQ(storage_.resolve("openai"), "runtime");
  EXPECT_EQ(storage_.credential("openai"), std::nullopt);
}

TEST(AuthStorage, KeychainConstructorUsesTheKeychainAndDefaultSources) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  AuthStorage storage(keychain, std::make_shared<platform::CurlHttpClient>());
  EXPECT_EQ(storage.keychainService(), "app.brivel.providers");
  storage.storeAPIKey("k", "anthropic");
  EXPECT_EQ(keychain->read("app.brivel.providers", "anthropic"), R"({"type":"api_key","key":"k"})");
}

// A keychain that cannot be reached must not hide keys the environment holds.
TEST(AuthStorage, UnreachableKeychainFallsThroughToTheEnvironment) {
  class UnreachableKeychain final : public platform::Keychain {
   public:
    std::optional<std::string> read(const std::string&, const std::string&) override {
      throw platform::KeychainError::serviceUnavailable(platform::KeychainError::Operation::read,
                                                        "no bus");
    }
    void write(const std::string&, const std::string&, const std::string&) override {}
    bool remove(const std::string&, const std::string&) override { return false; }
    std::vector<std::string> accounts(const std::string&) override { return {}; }
  };
  std::vector<std::string> diagnostics;
  AuthStorage storage(
      std::make_unique<KeychainAuthCredentialStore>(
          std::make_shared<UnreachableKeychain>(), kService,
          [&](const std::string& line) { diagnostics.push_back(line); }),
      [](const std::string&) { return std::optional<Credential>(); },
      [](const std::string& provider) -> std::optional<std::string> {
        if (provider == "anthropic") return "sk-ant-from-environment";
        return std::nullopt;
      });
  EXPECT_EQ(storage.resolve("anthropic"), "sk-ant-from-environment");
  EXPECT_EQ(storage.resolve("openai"), std::nullopt);
  EXPECT_EQ(storage.credential("anthropic"), std::nullopt);
  // The missing keyring is reported once, not at every lookup.
  ASSERT_EQ(diagnostics.size(), 1U);
  for (const auto& line : diagnostics) {
    EXPECT_EQ(line.find("sk-ant"), std::string::npos) << line;
  }
}

TEST(AuthStorage, InjectedSourcesLeaveTheServiceEmpty) {
  AuthStorage storage(
      std::make_unique<KeychainAuthCredentialStore>(std::make_shared<platform::InMemoryKeychain>(),
                                                    kService),
      [](const std::string&) { return std::optional<Credential>(); },
      [](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(storage.keychainService(), "");
}

// A key-only implementation of the interface keeps its defaults.
class KeyOnlyStorage final : public AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override { return "k"; }
  void setRuntimeApiKey(std::string, const std::string&) override {}
};

TEST(AuthStorageProtocol, DefaultsKnowNoCredentialAndRefuseToStore) {
  KeyOnlyStorage storage;
  EXPECT_EQ(storage.credential("google-code-assist"), std::nullopt);
  try {
    storage.store(Credential::oauth("a", "", 0, {{"project_id", "p"}}), "google-code-assist");
    ADD_FAILURE() << "no error";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.getIf<StorageFailure>()->kind(), StorageFailure::Kind::writeFailed);
    EXPECT_STREQ(error.what(),
                 "Write failed at auth-storage:google-code-assist: credential metadata storage "
                 "is not supported");
  }
}

TEST(AuthStorageThreads, RuntimeKeysAndLookupsFromManyThreads) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  AuthStorage storage(
      std::make_unique<KeychainAuthCredentialStore>(keychain, kService),
      [](const std::string&) { return std::optional<Credential>(); },
      [](const std::string&) { return std::optional<std::string>("env"); });
  storage.storeAPIKey("stored", "shared");
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&storage, index] {
      const auto own = "provider-" + std::to_string(index);
      for (int round = 0; round < kRounds; ++round) {
        storage.setRuntimeApiKey("runtime", own);
        EXPECT_EQ(storage.resolve(own), "runtime");
        storage.clearOverride(own);
        EXPECT_EQ(storage.resolve(own), "env");
        EXPECT_EQ(storage.resolve("shared"), "stored");
        storage.setFallbackResolver([](const std::string&) { return std::string("fallback"); });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(storage.providerIds(), std::vector<std::string>{"shared"});
}

}  // namespace
}  // namespace brivel::agent
