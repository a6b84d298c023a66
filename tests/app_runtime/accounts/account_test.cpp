/*
 * Drives sign-in, restart, refresh and sign-out through the real curl client against a fake
 * backend, with an in-memory keychain and a preferences file in a temporary directory. A test
 * takes the sign-in address from the client, reads the code challenge out of it, has the backend
 * issue a code for that challenge and returns the code in a callback link. The resulting session
 * goes to the keychain, where a second client can find it, and to the account, which announces it.
 * Account results arrive on a hand-driven queue, so tests pump it before checking. The last two
 * tests use preferences alone.
 */
#include "app_runtime/accounts/account.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "app_runtime/accounts/backend_auth_error.hpp"
#include "app_runtime/accounts/fake_auth_backend.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "support/manual_main_queue.hpp"
#include "support/answer_bound.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

// Returns the raw value, still percent-encoded, or an empty string when the name is absent. The
// search includes the equals sign, so "code_challenge" does not stop at "code_challenge_method=".
// It takes the first match anywhere in the address, so a name that ends an earlier parameter's
// name would match there instead.
std::string parameterOf(const std::string& url, const std::string& name) {
  const auto start = url.find(name + "=");
  if (start == std::string::npos) return {};
  const auto valueStart = start + name.size() + 1;
  // For the last parameter find gives npos; the length is then larger than what is left, and
  // substr cuts it to the end of the string.
  return url.substr(valueStart, url.find('&', valueStart) - valueStart);
}

// What the client's listener saw, for tests that follow its stream without an account.
class RecordedAuthEvents {
 public:
  BackendAuthClient::Listener listener() {
    return [this](AuthChangeEvent event, const std::optional<BackendSession>& session) {
      // The lock lets the client report from another thread while the test waits in waitFor.
      std::scoped_lock lock(mutex_);
      events_.emplace_back(event, session);
      arrived_.notify_all();
    };
  }
  // Returns a copy of everything recorded so far, which can be more than count, or fewer when the
  // time bound passes first. Callers have to check the size before they index.
  std::vector<std::pair<AuthChangeEvent, std::optional<BackendSession>>> waitFor(
      std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, test_support::kAnswerBound, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<AuthChangeEvent, std::optional<BackendSession>>> events_;
};

// Gives each test one backend, keychain, preferences file and main queue. Clients made by
// newClient share the first two, so dropping one client and making another acts as a restart of
// the app with its stored session intact.
class AccountTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs and neighbouring tests out of each other's
  // directory. directory_ must stay declared before preferences_, whose path is built from it.
  AccountTest()
      : directory_(fs::temp_directory_path() /
                   ("brivel-account-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        preferences_(std::make_shared<Preferences>(directory_ / "preferences.json")),
        http_(std::make_shared<platform::CurlHttpClient>()),
        keychain_(std::make_shared<platform::InMemoryKeychain>()) {
    // Process ids are reused, so a directory left by a run that ended early could otherwise bring
    // old preferences into this one.
    fs::remove_all(directory_);
  }
  ~AccountTest() override { fs::remove_all(directory_); }

  // A margin of zero keeps a short session from being refreshed by this client.
  std::shared_ptr<BackendAuthClient> newClient(
      std::chrono::seconds refreshMargin = std::chrono::seconds(60)) {
    BackendAuthClient::Options options;
    options.refreshMargin = refreshMargin;
    options.config.url = backend_.origin();
    options.config.anonKey = "publishable-test-key";
    options.config.websiteOrigin = "https://site.example";
    return std::make_shared<BackendAuthClient>(options, http_, keychain_);
  }

  // Both callbacks call done at once, so no step that waits for them is held up, and they leave a
  // trace for the checks: announced_ gets the session and refreshes_ goes up by one.
  std::shared_ptr<Account> newAccount(std::shared_ptr<BackendAuthClient> client) {
    auto account = Account::create(std::move(client), preferences_, queue_.executor());
    account->setOnSessionChanged(
        [this](const std::optional<BackendSession>& session, Account::Completion done) {
          announced_.push_back(session);
          done();
        });
    account->setOnRefreshed([this](Account::Completion done) {
      ++refreshes_;
      done();
    });
    return account;
  }

  // Signs in through the fake backend as the browser would; returns the callback's error.
  std::exception_ptr signIn(Account& account, BackendAuthClient& client) {
    (void)client;
    // The flow has to start first: its address holds the challenge that the code is issued for on
    // the next line, while the client keeps the matching verifier for the exchange.
    const auto url = account.startGoogleSignInWebFlow();
    backend_.issueCode("code-1", parameterOf(url, "code_challenge"));
    return completeCallback(account, "brivel://auth?code=code-1");
  }

  // Hands the link to the account and pumps the queue until the completion has run. A null result
  // means success; it is also what comes back if the completion never ran, and then the EXPECT
  // reports the failure.
  std::exception_ptr completeCallback(Account& account, const std::string& link) {
    bool finished = false;
    std::exception_ptr failure;
    account.handleAuthCallback(link, [&](std::exception_ptr error) {
      failure = error;
      finished = true;
    });
    EXPECT_TRUE(queue_.runUntil([&] { return finished; }));
    return failure;
  }

  fs::path directory_;
  FakeAuthBackend backend_;
  std::shared_ptr<Preferences> preferences_;
  std::shared_ptr<platform::CurlHttpClient> http_;
  std::shared_ptr<platform::InMemoryKeychain> keychain_;
  ManualMainQueue queue_;
  // Sessions in the order they were announced; nullopt is an announcement that nobody is signed
  // in, which differs from no announcement at all.
  std::vector<std::optional<BackendSession>> announced_;
  int refreshes_ = 0;
};

TEST_F(AccountTest, SignInPageCarriesTheProviderCallbackAndAnS256Challenge) {
  const auto client = newClient();
  const auto url = client->signInURL(BackendAuthClient::OAuthProvider::apple);
  EXPECT_TRUE(url.starts_with(backend_.origin() + "/auth/v1/authorize?")) << url;
  EXPECT_EQ(parameterOf(url, "provider"), "apple");
  EXPECT_EQ(parameterOf(url, "redirect_to"), "https%3A%2F%2Fsite.example%2Fauth%2Fcallback");
  EXPECT_EQ(parameterOf(url, "code_challenge_method"), "s256");
  // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, base64url without padding
  // needs 43 characters.
  EXPECT_EQ(parameterOf(url, "code_challenge").size(), 43U);
  // A second address must carry a new challenge, so each flow has a verifier of its own.
  EXPECT_NE(
      parameterOf(client->signInURL(BackendAuthClient::OAuthProvider::apple), "code_challenge"),
      parameterOf(url, "code_challenge"));
}

TEST_F(AccountTest, CallbackCompletesOnlyAFlowStartedInThisRunAndOnlyOnce) {
  const auto client = newClient();
  // Turns the expected exception into its kind so that each refusal fits on one line. An accepted
  // link is recorded as a failure, and the value returned after that only satisfies the return
  // type.
  const auto kindOf = [&](std::string_view link) {
    try {
      (void)client->exchangeCodeForSession(link);
    } catch (const BackendAuthError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "accepted " << link;
    return BackendAuthError::Kind::badResponse;
  };
  backend_.issueCode("foreign", FakeAuthBackend::challengeOf("someone else's verifier"));
  EXPECT_EQ(kindOf("brivel://auth?code=foreign"), BackendAuthError::Kind::noPendingSignIn);
  // With no flow pending there is no verifier to send, so the link is refused before any request
  // goes out.
  EXPECT_EQ(backend_.requestCount(), 0);

  const auto url = client->signInURL(BackendAuthClient::OAuthProvider::google);
  // Now a flow is pending, so the code does reach the backend, which refuses it because it was
  // issued for a different challenge.
  EXPECT_EQ(kindOf("brivel://auth?code=foreign"), BackendAuthError::Kind::rejected);
  EXPECT_EQ(kindOf("brivel://auth?error=access_denied&error_description=Denied%20here"),
            BackendAuthError::Kind::invalidCallback);
  EXPECT_EQ(kindOf("brivel://auth"), BackendAuthError::Kind::invalidCallback);
  EXPECT_EQ(kindOf("https://auth?code=x"), BackendAuthError::Kind::invalidCallback);

  // Uses the challenge from the address made before the four refused links, so this exchange also
  // shows that a failed callback leaves the pending flow usable.
  backend_.issueCode("mine", parameterOf(url, "code_challenge"));
  const auto session = client->exchangeCodeForSession("brivel://auth?code=mine");
  EXPECT_EQ(session.user, (BackendUser{"user-1", "u@example.com"}));
  EXPECT_EQ(client->currentSession(), session);
  // Success uses up the pending flow, so the same link fails just as it did before any flow was
  // started.
  EXPECT_EQ(kindOf("brivel://auth?code=mine"), BackendAuthError::Kind::noPendingSignIn);
}

TEST_F(AccountTest, SessionSurvivesARestartAndIsRefreshedBeforeItExpires) {
  backend_.setExpiresIn(30);  // inside the usual refresh margin, so due at the restart
  {
    const auto client = newClient(std::chrono::seconds(0));
    const auto url = client->signInURL(BackendAuthClient::OAuthProvider::google);
    backend_.issueCode("c", parameterOf(url, "code_challenge"));
    (void)client->exchangeCodeForSession("brivel://auth?code=c");
  }
  // The renewed session lasts an hour, far outside the 60-second margin, so exactly one refresh is
  // expected.
  backend_.setExpiresIn(3600);
  // Kept for the last check: the refreshed session has to replace this keychain entry, not just
  // the copy in memory.
  const auto stored = keychain_->read("app.brivel.account", "session");
  ASSERT_TRUE(stored);
  const auto restarted = newClient();
  RecordedAuthEvents events;
  (void)restarted->onAuthStateChange(events.listener());
  const auto seen = events.waitFor(2);
  ASSERT_GE(seen.size(), 2U);
  // The first event reports the session as the client holds it by then, restored or already
  // refreshed; the refresh follows.
  EXPECT_EQ(seen[0].first, AuthChangeEvent::initialSession);
  ASSERT_TRUE(seen[0].second);
  EXPECT_EQ(seen[0].second->user.id, "user-1");
  EXPECT_EQ(seen[1].first, AuthChangeEvent::tokenRefreshed);
  ASSERT_TRUE(seen[1].second);
  EXPECT_EQ(backend_.refreshCount(), 1);
  EXPECT_EQ(restarted->currentSession(), seen[1].second);
  EXPECT_NE(keychain_->read("app.brivel.account", "session"), stored);
}

TEST_F(AccountTest, StartWithoutSessionAnnouncesNoneOnceEvenWhenBootstrappedTwice) {
  const auto account = newAccount(newClient());
  account->bootstrap();
  account->bootstrap();
  ASSERT_TRUE(queue_.runUntil([&] { return !announced_.empty(); }));
  // Runs whatever is still queued, so that a second announcement from the repeated bootstrap would
  // show up in the list.
  queue_.drain();
  EXPECT_EQ(announced_, (std::vector<std::optional<BackendSession>>{std::nullopt}));
  EXPECT_EQ(account->currentUser().value(), std::nullopt);
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(AccountTest, SignInAnnouncesTheSessionTakesTheUserAndRemembersTheProvider) {
  const auto client = newClient();
  const auto account = newAccount(client);
  account->bootstrap();
  // The announcement of no session takes index 0 here, which puts the two from the sign-in at 1
  // and 2. Subscribing only afterwards leaves the start out of the counts below.
  ASSERT_TRUE(queue_.runUntil([&] { return announced_.size() == 1; }));
  int userChanges = 0;
  (void)account->currentUser().subscribe([&](const auto&) { ++userChanges; });
  std::vector<bool> handling;
  (void)account->isHandlingAuthCallback().subscribe([&](bool value) { handling.push_back(value); });

  ASSERT_EQ(signIn(*account, *client), nullptr);
  // The callback announces the session and so does the client's signed-in event.
  ASSERT_TRUE(queue_.runUntil([&] { return announced_.size() == 3 && refreshes_ == 2; }));
  ASSERT_TRUE(announced_[1]);
  EXPECT_EQ(announced_[1], announced_[2]);
  EXPECT_EQ(account->currentUser().value(), (MeUserDTO{"user-1", "u@example.com"}));
  // Two announcements carry the same user, and only the change from none to that user reaches
  // subscribers.
  EXPECT_EQ(userChanges, 1);
  EXPECT_EQ(refreshes_, 2);
  EXPECT_EQ(handling, (std::vector<bool>{true, false}));
  EXPECT_EQ(readLastSignInProvider(*preferences_), LastSignInProvider::google);
}

TEST_F(AccountTest, ForeignCallbackIsRefusedAndRemembersNothing) {
  const auto account = newAccount(newClient());
  backend_.issueCode("foreign", FakeAuthBackend::challengeOf("another verifier"));
  const auto error = completeCallback(*account, "brivel://auth?code=foreign");
  // Must stop the test on null, since rethrowing a null exception pointer is undefined behaviour.
  ASSERT_NE(error, nullptr);
  EXPECT_THROW(std::rethrow_exception(error), BackendAuthError);
  EXPECT_FALSE(account->isHandlingAuthCallback().value());
  EXPECT_EQ(account->currentUser().value(), std::nullopt);
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(readLastSignInProvider(*preferences_), std::nullopt);
}

TEST_F(AccountTest, FailedSignOutKeepsTheUserAndItsTextUntilTheNextSession) {
  const auto client = newClient();
  const auto account = newAccount(client);
  ASSERT_EQ(signIn(*account, *client), nullptr);
  backend_.setLogoutFailing(true);
  bool finished = false;
  account->signOut([&] { finished = true; });
  ASSERT_TRUE(queue_.runUntil([&] { return finished; }));
  // The text joins the account's prefix with the backend's status and message. The user stays,
  // because the backend did not end the session.
  EXPECT_EQ(account->lastRefreshError().value(),
            "Sign out failed: The account service refused (status 500): backend down");
  EXPECT_TRUE(account->currentUser().value());
  EXPECT_EQ(backend_.lastLogoutScope(), "global");

  backend_.setLogoutFailing(false);
  // Drops the sign-in's announcements and resets the flag; a flag left true would end the next
  // runUntil before the second sign-out had finished.
  announced_.clear();
  finished = false;
  account->signOut([&] { finished = true; });
  ASSERT_TRUE(queue_.runUntil([&] { return finished; }));
  EXPECT_EQ(account->currentUser().value(), std::nullopt);
  EXPECT_EQ(announced_, (std::vector<std::optional<BackendSession>>{std::nullopt}));
  // A successful sign-out does not clear the earlier error text.
  EXPECT_TRUE(account->lastRefreshError().value());
  EXPECT_EQ(keychain_->read("app.brivel.account", "session"), std::nullopt);
}

TEST_F(AccountTest, TokenRefreshForTheSameUserLeavesCurrentUserQuiet) {
  backend_.setExpiresIn(30);
  {
    const auto client = newClient(std::chrono::seconds(0));
    const auto url = client->signInURL(BackendAuthClient::OAuthProvider::google);
    backend_.issueCode("c", parameterOf(url, "code_challenge"));
    (void)client->exchangeCodeForSession("brivel://auth?code=c");
  }
  backend_.setExpiresIn(3600);
  const auto account = newAccount(newClient());
  // Subscribed before bootstrap so that the change from no user to the restored one is counted.
  // The refresh then announces a second session with the same user, and the count stays at 1.
  int userChanges = 0;
  (void)account->currentUser().subscribe([&](const auto&) { ++userChanges; });
  account->bootstrap();
  ASSERT_TRUE(queue_.runUntil([&] { return announced_.size() == 2 && refreshes_ == 2; }));
  ASSERT_TRUE(announced_[0] && announced_[1]);
  EXPECT_EQ(backend_.refreshCount(), 1);
  EXPECT_EQ(userChanges, 1);
  EXPECT_EQ(refreshes_, 2);
}

TEST(BackendConfig, DefaultsGiveWayToThePreferences) {
  const auto file =
      fs::temp_directory_path() / ("brivel-backend-config-" + std::to_string(::getpid()) + ".json");
  fs::remove(file);
  Preferences preferences(file);
  const auto defaults = BackendConfig::load(preferences);
  EXPECT_EQ(defaults, BackendConfig{});
  EXPECT_TRUE(defaults.anonKey.empty()) << "no key is built in";
  EXPECT_EQ(defaults.authCallbackURL(), "https://brivel.app/auth/callback");
  preferences.setString("backend.url", "https://backend.example");
  preferences.setString("backend.anonKey", "key");
  // The trailing slash is deliberate: the callback address built from it must still have a single
  // slash before "auth".
  preferences.setString("backend.websiteOrigin", "https://site.example/");
  const auto configured = BackendConfig::load(preferences);
  EXPECT_EQ(configured.url, "https://backend.example");
  EXPECT_EQ(configured.anonKey, "key");
  EXPECT_EQ(configured.authCallbackURL(), "https://site.example/auth/callback");
  fs::remove(file);
}

TEST(LastSignInProvider, StoresTheRawValueAndReadsOnlyKnownOnes) {
  const auto file =
      fs::temp_directory_path() / ("brivel-last-provider-" + std::to_string(::getpid()) + ".json");
  fs::remove(file);
  Preferences preferences(file);
  writeLastSignInProvider(preferences, LastSignInProvider::google);
  EXPECT_EQ(preferences.string("brivel.lastSignInProvider"), "google");
  EXPECT_EQ(readLastSignInProvider(preferences), LastSignInProvider::google);
  // Reading compares the exact raw value, so the capital letter makes this an unknown provider and
  // the result is nullopt.
  preferences.setString("brivel.lastSignInProvider", "Apple");
  EXPECT_EQ(readLastSignInProvider(preferences), std::nullopt);
  // Writing nullopt removes the entry, so the raw string is absent afterwards rather than empty.
  writeLastSignInProvider(preferences, std::nullopt);
  EXPECT_EQ(preferences.string("brivel.lastSignInProvider"), std::nullopt);
  fs::remove(file);
}

}  // namespace
}  // namespace brivel::runtime
