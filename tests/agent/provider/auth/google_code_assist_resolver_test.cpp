/*
 * Exercises how a Google Code Assist session, an access token paired with a project ID, is put
 * together from a login callback, environment variables, a cached project record and a discovery
 * callback. The project is looked for in the environment, then in the cache, then by discovery,
 * whose answer is written back to the store. The fixture points the resolver's callbacks at its
 * own members, so a test scripts failures by call index and afterwards reads which flags, tokens
 * and store records were used. The last test runs the same resolver over AuthStorage with an
 * in-memory keychain, to check that caching a project does not disturb key lookup.
 */
#include "agent/provider/auth/google_code_assist_resolver.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "agent/provider/auth/keychain_auth_credential_store.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::agent {
namespace {

constexpr auto kProvider = "google-code-assist";
// The project has a record ID of its own, apart from the login's, so caching it creates nothing
// that a key lookup for kProvider would find.
constexpr auto kProjectRecord = "google-code-assist.project";

// A credential store that records what the resolver asks of it.
class RecordingAuthStorage final : public AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string& provider) override {
    // Logged before the search, so a lookup that finds nothing is recorded too.
    keyLookups.push_back(provider);
    const auto found = keys.find(provider);
    if (found == keys.end()) return std::nullopt;
    return found->second;
  }
  void setRuntimeApiKey(std::string key, const std::string& provider) override {
    keys[provider] = std::move(key);
  }
  std::optional<Credential> credential(const std::string& provider) override {
    credentialLookups.push_back(provider);
    const auto found = stored.find(provider);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  }
  void store(const Credential& credential, const std::string& provider) override {
    // Throws before the map or the log is touched, so a failed write leaves no entry in writes.
    if (failsWrites) throw AgentError::storage(StorageFailure::writeFailed("keychain:x", "locked"));
    stored[provider] = credential;
    writes.push_back(provider);
  }

  std::map<std::string, std::string> keys;
  std::map<std::string, Credential> stored;
  bool failsWrites = false;
  std::vector<std::string> keyLookups;
  std::vector<std::string> credentialLookups;
  std::vector<std::string> writes;
};

// The 401 in the text matters: the same kind of error with 403 in it ends the resolution without a
// refresh.
AgentError unauthorized() {
  return AgentError::providerInvalid("loadCodeAssist returned 401: token expired");
}

// Tests compare whole records with this one, which also shows that nothing from the login, such as
// token-0, got into the cached record.
Credential projectRecord(const std::string& project) {
  return Credential::oauth("", "", 0, {{"project_id", project}});
}

class GoogleCodeAssistResolverTest : public ::testing::Test {
 protected:
  GoogleCodeAssistResolverTest() {
    // The callbacks capture the fixture rather than copies of its data, so a test may change the
    // environment or the scripted errors after construction and the next resolve() sees it.
    options_.environment = [this] { return environment_; };
    options_.freshCredential = [this](bool forceRefresh) {
      refreshFlags_.push_back(forceRefresh);
      // The flag is already pushed, so the first call has index 0. With loginErrors_ = {nullopt,
      // refreshFailure}, call 0 returns token-0 and call 1 throws; calls past the end of the list
      // succeed.
      const auto index = refreshFlags_.size() - 1;
      if (index < loginErrors_.size() && loginErrors_[index]) throw *loginErrors_[index];
      return Credential::oauth("token-" + std::to_string(index), "r", 100);
    };
    options_.discoverProjectID = [this](const std::string& accessToken) {
      // Recorded before any scripted throw, so refused attempts show up in the list as well.
      discoveredWith_.push_back(accessToken);
      const auto index = discoveredWith_.size() - 1;
      if (index < discoveryErrors_.size() && discoveryErrors_[index]) {
        throw *discoveryErrors_[index];
      }
      return discoveredProject_;
    };
  }

  GoogleCodeAssistSession resolve() {
    return GoogleCodeAssistResolver::resolveSession(storage_, options_);
  }

  // Hands the exception back with its dynamic type intact, so a caller can rethrow it and compare
  // it as an AgentError. A resolve() that succeeds marks the test as failed.
  std::exception_ptr resolveError() {
    try {
      (void)resolve();
    } catch (...) {
      return std::current_exception();
    }
    ADD_FAILURE() << "no error";
    return nullptr;
  }

  static std::string messageOf(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& caught) {
      return caught.what();
    }
  }

  RecordingAuthStorage storage_;
  GoogleCodeAssistResolver::Options options_;
  std::map<std::string, std::string> environment_;
  // One slot per login call, in order; an empty slot lets that call succeed. discoveryErrors_
  // works the same way for discovery calls.
  std::vector<std::optional<AgentError>> loginErrors_;
  std::vector<std::optional<AgentError>> discoveryErrors_;
  std::string discoveredProject_ = "discovered";
  // Its size doubles as the login call counter, so clearing it makes the next token token-0 again.
  // discoveredWith_ plays the same part for discovery.
  std::vector<bool> refreshFlags_;
  std::vector<std::string> discoveredWith_;
};

TEST_F(GoogleCodeAssistResolverTest, EnvironmentProjectIsUsedTrimmedWithoutTouchingTheStore) {
  const struct {
    std::map<std::string, std::string> environment;
    std::optional<std::string> project;  // none: resolution goes on to the cache
  } cases[] = {
      {{{"GOOGLE_CLOUD_PROJECT", "  my-proj \n"}}, "my-proj"},
      {{{"GOOGLE_CLOUD_PROJECT_ID", "\tsecond "}}, "second"},
      {{{"GOOGLE_CLOUD_PROJECT", "first"}, {"GOOGLE_CLOUD_PROJECT_ID", "second"}}, "first"},
      // Set but empty still counts as set: the second variable is not consulted.
      {{{"GOOGLE_CLOUD_PROJECT", ""}, {"GOOGLE_CLOUD_PROJECT_ID", "second"}}, std::nullopt},
      {{{"GOOGLE_CLOUD_PROJECT", " \n"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project.value_or("(none)"));
    storage_.credentialLookups.clear();
    // Each case starts with a usable cached project, so falling through the environment gives
    // "cached" instead of starting a discovery.
    storage_.stored = {{kProjectRecord, projectRecord("cached")}};
    environment_ = c.environment;
    const auto session = resolve();
    EXPECT_EQ(session.accessToken, "token-0");
    // Restarts the login count; without this the second case would get token-1 and fail the token
    // check above.
    refreshFlags_.clear();
    if (c.project) {
      EXPECT_EQ(session.projectID, *c.project);
      // A project from the environment must settle the matter before the store is asked for any
      // credential.
      EXPECT_TRUE(storage_.credentialLookups.empty());
    } else {
      EXPECT_EQ(session.projectID, "cached");
    }
  }
  // Holds over all cases: neither an environment project nor a cache hit is written back or leads
  // to a discovery.
  EXPECT_TRUE(storage_.writes.empty());
  EXPECT_TRUE(discoveredWith_.empty());
}

TEST_F(GoogleCodeAssistResolverTest, CachedProjectIsReadTrimmedAndBlankCountsAsNone) {
  storage_.stored[kProjectRecord] = projectRecord(" cached-proj\n");
  EXPECT_EQ(resolve(), (GoogleCodeAssistSession{"token-0", "cached-proj"}));
  EXPECT_TRUE(discoveredWith_.empty());

  // A blank record is treated as absent: discovery runs and its answer replaces the blank one in
  // the store.
  storage_.stored[kProjectRecord] = projectRecord("  ");
  // Only the project is compared from here on, because the login count has moved past token-0.
  EXPECT_EQ(resolve().projectID, "discovered");
  EXPECT_EQ(storage_.stored.at(kProjectRecord), projectRecord("discovered"));

  // An API key record never holds a project.
  storage_.stored[kProjectRecord] = Credential::apiKey("proj");
  EXPECT_EQ(resolve().projectID, "discovered");
}

TEST_F(GoogleCodeAssistResolverTest, DiscoveredProjectIsCachedWithoutAnyToken) {
  // The padding shows where trimming happens. Discovery's answer is returned and stored as it
  // came, " padded ", and only the later read from the cache turns it into "padded".
  discoveredProject_ = " padded ";
  EXPECT_EQ(resolve(), (GoogleCodeAssistSession{"token-0", " padded "}));
  EXPECT_EQ(storage_.writes, std::vector<std::string>{kProjectRecord});
  EXPECT_EQ(storage_.stored.at(kProjectRecord), projectRecord(" padded "));
  // Nothing may be stored under the login's own ID, since only the project is worth keeping.
  EXPECT_EQ(storage_.stored.count(kProvider), 0U);

  // The next resolution reads it back, trimmed, without a discovery.
  EXPECT_EQ(resolve().projectID, "padded");
  EXPECT_EQ(discoveredWith_.size(), 1U);
}

TEST_F(GoogleCodeAssistResolverTest, StoredKeyStandsInForAFailingLogin) {
  // Only the first login call fails, and that call is not a forced refresh, so the stored key may
  // take its place.
  loginErrors_ = {AgentError::auth(AuthFailure::rejected("Google OAuth refresh HTTP 400"))};
  storage_.keys[kProvider] = "stored-key";
  EXPECT_EQ(resolve(), (GoogleCodeAssistSession{"stored-key", "discovered"}));
  // The stored key serves as the access token for discovery too, not just in the returned session.
  EXPECT_EQ(discoveredWith_, std::vector<std::string>{"stored-key"});
  EXPECT_EQ(storage_.stored.at(kProjectRecord), projectRecord("discovered"));
}

TEST_F(GoogleCodeAssistResolverTest, FailingLoginWithoutAStoredKeyFailsWithTheLoginsError) {
  loginErrors_ = {AgentError::auth(AuthFailure::missing())};
  // With a project at hand, the missing token is the only thing that can make this resolution
  // fail.
  environment_["GOOGLE_CLOUD_PROJECT"] = "p";
  const auto error = resolveError();
  EXPECT_EQ(messageOf(error), AgentError::auth(AuthFailure::missing()).what());
  // The single lookup shows that the stored key was tried before the login's own error was passed
  // on.
  EXPECT_EQ(storage_.keyLookups, std::vector<std::string>{kProvider});
}

TEST_F(GoogleCodeAssistResolverTest, RefusedDiscoveryRefreshesOnceAndTriesOnceMore) {
  // Only discovery call 0 is refused. It used token-0; the forced refresh then yields token-1, and
  // discovery call 1 succeeds with it.
  discoveryErrors_ = {unauthorized()};
  EXPECT_EQ(resolve(), (GoogleCodeAssistSession{"token-1", "discovered"}));
  EXPECT_EQ(refreshFlags_, (std::vector<bool>{false, true}));
  EXPECT_EQ(discoveredWith_, (std::vector<std::string>{"token-0", "token-1"}));
  EXPECT_EQ(storage_.stored.at(kProjectRecord), projectRecord("discovered"));
}

TEST_F(GoogleCodeAssistResolverTest, DiscoveryFailuresThatEndTheResolution) {
  const auto timeout = AgentError::network(NetworkFailure::timeout());
  const auto secondRefusal = AgentError::providerInvalid("loadCodeAssist returned 401: again");
  const auto refreshFailure = AgentError::auth(AuthFailure::rejected("refresh refused"));
  const struct {
    std::string name;
    std::vector<std::optional<AgentError>> discoveryErrors;
    std::vector<std::optional<AgentError>> loginErrors;
    AgentError expected;
    std::vector<bool> refreshFlags;
  } cases[] = {
      {"refused twice", {unauthorized(), secondRefusal}, {}, secondRefusal, {false, true}},
      // The forced refresh has no fallback, not even a stored key.
      {"refresh fails", {unauthorized()}, {std::nullopt, refreshFailure}, refreshFailure,
       {false, true}},
      {"not a refusal", {timeout}, {}, timeout, {false}},
      {"403 is no refusal",
       {AgentError::providerInvalid("loadCodeAssist returned 403: no")},
       {},
       AgentError::providerInvalid("loadCodeAssist returned 403: no"),
       {false}},
  };
  // Present in every row, so the "refresh fails" row would return a session if a failed forced
  // refresh fell back to the stored key.
  storage_.keys[kProvider] = "stored-key";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    discoveryErrors_ = c.discoveryErrors;
    loginErrors_ = c.loginErrors;
    // Both lists are call counters, so they must be emptied for the scripted errors of the next
    // row to start at index 0 again.
    refreshFlags_.clear();
    discoveredWith_.clear();
    const auto error = resolveError();
    try {
      // Rethrown to compare the whole AgentError and not just its text; an exception of another
      // type escapes this handler and fails the test.
      std::rethrow_exception(error);
    } catch (const AgentError& caught) {
      EXPECT_EQ(caught, c.expected);
    }
    // A lone false means the failure ended the resolution without a forced refresh, as for the
    // timeout and the 403.
    EXPECT_EQ(refreshFlags_, c.refreshFlags);
  }
  EXPECT_TRUE(storage_.writes.empty());
}

TEST_F(GoogleCodeAssistResolverTest, FailingCacheWriteStillGivesTheSession) {
  // The write of the discovered project throws a storage error, which must stay inside the
  // resolver because the session is already complete.
  storage_.failsWrites = true;
  EXPECT_EQ(resolve(), (GoogleCodeAssistSession{"token-0", "discovered"}));
}

// The cache must not freeze the login's short-lived token into the store, where the key
// lookup would prefer it to the login long after it expired.
TEST(GoogleCodeAssistResolver, CachingTheProjectLeavesTheKeyLookupToTheLogin) {
  // Shared by the storage's login callback and freshCredential, so one assignment renews the token
  // for both.
  auto loginToken = std::make_shared<std::string>("first-token");
  AuthStorage storage(
      std::make_unique<KeychainAuthCredentialStore>(std::make_shared<platform::InMemoryKeychain>(),
                                                    "test.providers"),
      [loginToken](const std::string& provider) -> std::optional<Credential> {
        // The login answers for its own ID only, so a lookup of the project record gets nothing
        // from here and depends on the keychain.
        if (provider != kProvider) return std::nullopt;
        return Credential::oauth(*loginToken, "r", 100);
      },
      [](const std::string&) { return std::optional<std::string>(); });
  GoogleCodeAssistResolver::Options options;
  options.environment = [] { return std::map<std::string, std::string>(); };
  options.freshCredential = [loginToken](bool) { return Credential::oauth(*loginToken, "r", 100); };
  options.discoverProjectID = [](const std::string&) { return std::string("proj"); };

  EXPECT_EQ(GoogleCodeAssistResolver::resolveSession(storage, options),
            (GoogleCodeAssistSession{"first-token", "proj"}));
  *loginToken = "renewed-token";
  // Had the first resolution saved first-token under the login's ID, this lookup would still
  // return it.
  EXPECT_EQ(storage.resolve(kProvider), "renewed-token");
  EXPECT_EQ(GoogleCodeAssistResolver::resolveSession(storage, options),
            (GoogleCodeAssistSession{"renewed-token", "proj"}));
}

}  // namespace
}  // namespace brivel::agent
