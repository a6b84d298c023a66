/*
 * Checks how provider keys and endpoints are saved, loaded and removed, and which errors and
 * notifications follow. Operations pass from APIKeys through AuthStorage to a fake store that can
 * be told to fail for chosen providers, and their results come back on a hand-driven main queue.
 * Each test therefore pumps the queue until the completion has run, then compares the stored
 * credential, the observable values and the notification count. Calls build on the state left by
 * earlier ones, so their order within a test matters.
 */
#include "app_runtime/accounts/api_keys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/provider/auth/auth_credential_store.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::runtime {
namespace {

using agent::Credential;

// A credential store in memory that fails, like a keychain would, for the ids told to.
class FakeCredentialStore final : public agent::AuthCredentialStore {
 public:
  // The failure check comes before the lookup, so an id set to fail throws even when an item is
  // stored for it. The item stays and can be read again once the failure is lifted. The locks in
  // this class are needed because APIKeys works on a worker thread while the test inspects the
  // store.
  std::optional<Credential> readCredential(const std::string& providerId) override {
    std::scoped_lock lock(mutex_);
    if (failing_.contains(providerId)) {
      throw agent::AgentError::storage(agent::StorageFailure::readFailed(
          "keychain:" + providerId, "SecItemCopyMatching OSStatus -25308"));
    }
    const auto found = items_.find(providerId);
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  void writeCredential(const Credential& credential, const std::string& providerId) override {
    std::scoped_lock lock(mutex_);
    // Counted before the failure check, so this is the number of attempts, failed ones included.
    ++writes_;
    if (failing_.contains(providerId)) {
      throw agent::AgentError::storage(agent::StorageFailure::writeFailed(
          "keychain:" + providerId, "SecItemAdd OSStatus -25308"));
    }
    items_.insert_or_assign(providerId, credential);
  }
  bool deleteCredential(const std::string& providerId) override {
    std::scoped_lock lock(mutex_);
    if (failing_.contains(providerId)) {
      throw agent::AgentError::storage(agent::StorageFailure::writeFailed(
          "keychain:" + providerId, "SecItemDelete OSStatus -25308"));
    }
    // True only if something was stored; deleting an absent id is not an error.
    return items_.erase(providerId) > 0;
  }
  // Empty whatever is stored, so a lookup in these tests has to go by provider id and not by
  // listing.
  std::vector<std::string> providerIds() override { return {}; }

  // Seeds an item directly: it ignores the failure setting and does not count as a write, which
  // lets a test check the exact number of writes made by the code under test.
  void put(const std::string& providerId, const Credential& credential) {
    std::scoped_lock lock(mutex_);
    items_.insert_or_assign(providerId, credential);
  }
  // Reads past the failure setting, so a test can see what is stored while the store refuses the
  // code under test.
  std::optional<Credential> item(const std::string& providerId) {
    std::scoped_lock lock(mutex_);
    const auto found = items_.find(providerId);
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  void setFailing(const std::string& providerId, bool isFailing) {
    std::scoped_lock lock(mutex_);
    if (isFailing) {
      failing_.insert(providerId);
    } else {
      failing_.erase(providerId);
    }
  }
  int writes() {
    std::scoped_lock lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Credential> items_;
  std::set<std::string> failing_;
  int writes_ = 0;
};

// Connects APIKeys to the fake store and counts notifications. Members are destroyed in reverse
// order, so keys_ goes before the storage and the queue it was created with.
class APIKeysTest : public ::testing::Test {
 protected:
  APIKeysTest() {
    auto store = std::make_unique<FakeCredentialStore>();
    // Taken before the move, because AuthStorage owns the store from then on. The pointer stays
    // valid as long as auth_ lives.
    store_ = store.get();
    // Both callbacks return nothing, so no credential can come from them and the fake store is the
    // only source.
    auth_ = std::make_shared<agent::AuthStorage>(
        std::move(store), [](const std::string&) { return std::optional<Credential>(); },
        [](const std::string&) { return std::optional<std::string>(); });
    keys_ = APIKeys::create(auth_, queue_.executor());
    keys_->setOnConfigChanged([this](APIKeys::Completion done) {
      ++notifications_;
      done();
    });
  }

  // Starts an operation and runs the main queue until it has finished.
  void run(const std::function<void(APIKeys::Completion)>& operation) {
    bool finished = false;
    operation([&finished] { finished = true; });
    // A failed ASSERT leaves only this helper; the test body that called it goes on.
    ASSERT_TRUE(queue_.runUntil([&finished] { return finished; }));
  }

  ManualMainQueue queue_;
  FakeCredentialStore* store_ = nullptr;
  std::shared_ptr<agent::AuthStorage> auth_;
  std::shared_ptr<APIKeys> keys_;
  int notifications_ = 0;
};

TEST_F(APIKeysTest, SavedKeyIsTrimmedAndAnnouncedBeforeTheOperationEnds) {
  // Holds the callback's completion back, so the test decides when the change counts as handled
  // and can look at the state in between.
  APIKeys::Completion pendingRefresh;
  keys_->setOnConfigChanged([&](APIKeys::Completion done) {
    ++notifications_;
    pendingRefresh = std::move(done);
  });
  bool finished = false;
  keys_->setKey(APIKeyProvider::openai, " sk-1 \n", [&] { finished = true; });
  ASSERT_TRUE(queue_.runUntil([&] { return static_cast<bool>(pendingRefresh); }));
  // Gives an early completion its chance to run; without this the check that finished is still
  // false would prove little.
  queue_.drain();
  EXPECT_FALSE(finished) << "a key save waits for the change callback";
  pendingRefresh();
  queue_.drain();
  EXPECT_TRUE(finished);
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-1"));
  EXPECT_EQ(keys_->configured().value(), std::set<APIKeyProvider>{APIKeyProvider::openai});
  EXPECT_EQ(keys_->readKey(APIKeyProvider::openai), "sk-1");
}

TEST_F(APIKeysTest, EndpointTravelsWithTheKeyAndIsRefusedWhenUnsafe) {
  run([&](auto done) { keys_->setKey(APIKeyProvider::openai, "sk-1", done); });
  // The endpoint is trimmed and stored in the same credential as the key, so setting it rewrites
  // the whole item.
  run([&](auto done) { keys_->setBaseURL(APIKeyProvider::openai, " https://p/v1 ", done); });
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-1", "https://p/v1"));
  // Replacing the key must carry the stored endpoint over.
  run([&](auto done) { keys_->setKey(APIKeyProvider::openai, "sk-2", done); });
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-2", "https://p/v1"));
  EXPECT_EQ(notifications_, 3);

  // Plain http to another host is refused: the stored item stays, the error is set, and the count
  // remains at 3 after the three saves above.
  run([&](auto done) { keys_->setBaseURL(APIKeyProvider::openai, "http://p/v1", done); });
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-2", "https://p/v1"));
  EXPECT_EQ(keys_->lastError().value(),
            "Failed to save base URL for OpenAI: the endpoint must be an https URL (plain http "
            "only to this computer)");
  EXPECT_EQ(notifications_, 3);

  // Plain http is accepted for the loopback address, and the successful save clears the earlier
  // error.
  run([&](auto done) { keys_->setBaseURL(APIKeyProvider::openai, "http://127.0.0.1:8/v", done); });
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-2", "http://127.0.0.1:8/v"));
  EXPECT_EQ(keys_->lastError().value(), std::nullopt);

  // A blank endpoint removes the endpoint and keeps the key. With the loopback save this brings
  // the count from 3 to 5.
  run([&](auto done) { keys_->setBaseURL(APIKeyProvider::openai, "  ", done); });
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-2"));
  EXPECT_TRUE(keys_->baseUrls().value().empty());
  EXPECT_EQ(notifications_, 5);
}

TEST_F(APIKeysTest, EndpointWithoutAStoredKeyChangesNothing) {
  // Creates an error for a provider that has no stored key, so that the endpoint call below has
  // something to clear.
  store_->setFailing("anthropic", true);
  run([&](auto done) { keys_->setKey(APIKeyProvider::anthropic, "k", done); });
  ASSERT_TRUE(keys_->errorsByProvider().value().contains(APIKeyProvider::anthropic));
  store_->setFailing("anthropic", false);
  // There is no credential to attach the endpoint to, so nothing is written or announced, yet the
  // provider's old error goes away.
  run([&](auto done) { keys_->setBaseURL(APIKeyProvider::anthropic, "https://x", done); });
  EXPECT_EQ(store_->item("anthropic"), std::nullopt);
  EXPECT_TRUE(keys_->errorsByProvider().value().empty());
  EXPECT_TRUE(keys_->baseUrls().value().empty());
  EXPECT_EQ(notifications_, 0);
}

TEST_F(APIKeysTest, FailuresAreRecordedPerProviderAndLastErrorFollowsTheRules) {
  store_->setFailing("openai", true);
  store_->setFailing("anthropic", true);
  run([&](auto done) { keys_->setKey(APIKeyProvider::openai, "k", done); });
  run([&](auto done) { keys_->setKey(APIKeyProvider::anthropic, "k", done); });
  EXPECT_TRUE(keys_->configured().value().empty());
  EXPECT_EQ(notifications_, 0);
  const auto openaiError = keys_->errorsByProvider().value().at(APIKeyProvider::openai);
  const auto anthropicError = keys_->errorsByProvider().value().at(APIKeyProvider::anthropic);
  EXPECT_TRUE(openaiError.starts_with("Failed to save API key for OpenAI: ")) << openaiError;
  EXPECT_TRUE(anthropicError.starts_with("Failed to save API key for Anthropic: "));
  EXPECT_EQ(keys_->lastError().value(), anthropicError) << "the newest failure shows";

  // A success for a third provider makes lastError be chosen again from the remaining errors,
  // where Anthropic comes before OpenAI.
  run([&](auto done) { keys_->setKey(APIKeyProvider::google, "k", done); });
  EXPECT_EQ(keys_->lastError().value(), anthropicError) << "recomputed in provider order";
  store_->setFailing("anthropic", false);
  run([&](auto done) { keys_->setKey(APIKeyProvider::anthropic, "k", done); });
  EXPECT_EQ(keys_->lastError().value(), openaiError);
  store_->setFailing("openai", false);
  // No OpenAI key was ever stored, since its save failed. Removing it still counts as a success
  // and clears the last error.
  run([&](auto done) { keys_->removeKey(APIKeyProvider::openai, done); });
  EXPECT_EQ(keys_->lastError().value(), std::nullopt);

  // The Google key was saved above, so a removal that fails must leave it listed as configured.
  store_->setFailing("google", true);
  run([&](auto done) { keys_->removeKey(APIKeyProvider::google, done); });
  EXPECT_TRUE(keys_->errorsByProvider()
                  .value()
                  .at(APIKeyProvider::google)
                  .starts_with("Failed to remove API key for Google: "));
  EXPECT_TRUE(keys_->configured().value().contains(APIKeyProvider::google));
}

TEST_F(APIKeysTest, RemovingForgetsReachableModelsAndEmptyKeyDoesNot) {
  run([&](auto done) { keys_->setKey(APIKeyProvider::google, "k", done); });
  run([&](auto done) {
    keys_->setAccessibleModelIds(std::vector<std::string>{"m"}, APIKeyProvider::google, done);
  });
  // A blank key deletes the credential but keeps the list of model ids; only removeKey clears
  // that.
  run([&](auto done) { keys_->setKey(APIKeyProvider::google, " ", done); });
  EXPECT_EQ(store_->item("google"), std::nullopt);
  EXPECT_TRUE(keys_->configured().value().empty());
  EXPECT_EQ(keys_->accessibleModelIds().value().at(APIKeyProvider::google),
            std::vector<std::string>{"m"});
  run([&](auto done) { keys_->setKey(APIKeyProvider::google, "", done); });
  // The credential is already gone, yet removal still has to forget the model ids. The five
  // operations of this test add up to five notifications.
  run([&](auto done) { keys_->removeKey(APIKeyProvider::google, done); });
  EXPECT_TRUE(keys_->accessibleModelIds().value().empty());
  EXPECT_EQ(notifications_, 5);
}

TEST_F(APIKeysTest, BootstrapLoadsApiKeysOnlyAndSendsNoNotification) {
  // Three cases for the load: an API key that is empty but present counts as configured, an OAuth
  // credential is passed over without an error, and the Google item cannot be read until its
  // failure is lifted.
  store_->put("anthropic", Credential::apiKey("", ""));
  store_->put("openai", Credential::oauth("a", "r", 1));
  store_->put("google", Credential::apiKey("g", "https://g"));
  store_->setFailing("google", true);
  store_->setFailing("openrouter", true);
  run([&](auto done) { keys_->bootstrap(done); });
  EXPECT_EQ(keys_->configured().value(), std::set<APIKeyProvider>{APIKeyProvider::anthropic});
  EXPECT_EQ(keys_->readKey(APIKeyProvider::anthropic), "");
  EXPECT_TRUE(keys_->baseUrls().value().empty());
  // Google and OpenRouter each leave an error although only Google has an item, because the store
  // throws before it looks.
  EXPECT_EQ(keys_->errorsByProvider().value().size(), 2U);
  ASSERT_TRUE(keys_->lastError().value());
  EXPECT_TRUE(keys_->lastError().value()->starts_with("Failed to read API key for Google: "));
  EXPECT_EQ(notifications_, 0);

  store_->setFailing("google", false);
  store_->setFailing("openrouter", false);
  // A second load picks up the Google endpoint and drops the errors of the first.
  run([&](auto done) { keys_->bootstrap(done); });
  EXPECT_EQ(keys_->baseUrls().value().at(APIKeyProvider::google), "https://g");
  EXPECT_EQ(keys_->lastError().value(), std::nullopt);
}

// A key stored with a line break around it would go out in a request header, which refuses it:
// every save of it, the one that repairs it as the keys load included, stores it trimmed.
TEST_F(APIKeysTest, AStoredKeyWithALineBreakIsSavedTrimmed) {
  store_->put("anthropic", Credential::apiKey(" sk-a\n", "https://a"));
  store_->put("google", Credential::apiKey("g"));
  run([&](auto done) { keys_->bootstrap(done); });
  EXPECT_EQ(store_->item("anthropic"), Credential::apiKey("sk-a", "https://a"));
  EXPECT_EQ(keys_->readKey(APIKeyProvider::anthropic), "sk-a");
  // Only the Anthropic key needed trimming. Seeding with put does not count, so the one write is
  // the repair.
  EXPECT_EQ(store_->writes(), 1) << "a clean key is not written again";
  EXPECT_EQ(keys_->lastError().value(), std::nullopt);

  // Seeded after the load, so the endpoint save is what has to trim this key.
  store_->put("openai", Credential::apiKey("sk-o\r\n"));
  run([&](auto done) { keys_->setBaseURL(APIKeyProvider::openai, "https://o/v1", done); });
  EXPECT_EQ(store_->item("openai"), Credential::apiKey("sk-o", "https://o/v1"));
}

TEST_F(APIKeysTest, ResultsArrivingAfterTheStoreIsGoneAreDropped) {
  // The completion fails the test if it runs at all, so draining the queue below is the actual
  // check.
  keys_->setKey(APIKeyProvider::openai, "k", [] { FAIL() << "no completion after destruction"; });
  keys_.reset();
  queue_.drain();  // the worker was joined, so whatever it posted is queued
}

}  // namespace
}  // namespace brivel::runtime
