/*
 * Checks that the model catalogue follows the account: signing in brings the hosted models and
 * signing out removes them at once. The fixture joins a real `Account` and `ModelCatalog` through
 * `ModelCatalogAccountLink`, with two local servers standing behind them. The catalogue asks a
 * callback whether anyone is signed in, and the link makes it reload and refresh when that
 * changes. Completions arrive through the manual queue, so a test has to pump it to see any
 * progress.
 */
#include "app_runtime/models/model_catalog_account_link.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app_runtime/accounts/account.hpp"
#include "app_runtime/accounts/fake_auth_backend.hpp"
#include "app_runtime/models/hosted_list_server.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

// The `=` in the name keeps `code_challenge_method` from matching. If the parameter comes last,
// `find` returns `npos` and `substr` cuts the oversized count to the end of the string.
std::string codeChallengeOf(const std::string& url) {
  const std::string name = "code_challenge=";
  const auto start = url.find(name) + name.size();
  return url.substr(start, url.find('&', start) - start);
}

// The composition root's wiring of the account to the catalogue, over the fake backend and a
// hosted model list that always lists one model.
class ModelCatalogAccountLinkTest : public ::testing::Test {
 protected:
  ModelCatalogAccountLinkTest() {
    // `mkdtemp` writes the generated name over the X's, so it needs a mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "brivel-account-link-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    const auto preferences = std::make_shared<Preferences>(root_ / "preferences.json");
    const auto http = std::make_shared<platform::CurlHttpClient>();

    BackendAuthClient::Options options;
    options.config.url = backend_.origin();
    options.config.anonKey = "publishable-test-key";
    client_ = std::make_shared<BackendAuthClient>(options, http,
                                                  std::make_shared<platform::InMemoryKeychain>());
    account_ = Account::create(client_, preferences, queue_.executor());

    hostedList_.reply(200, R"({"data":[{"id":"hosted","provider":"openai","name":"Hosted",)"
                           R"("type":"language","context_window":1,"max_output_tokens":1,)"
                           R"("reasoning":[],"input":["text"],"cli_routes":[]}]})");
    ModelCatalogSettings settings;
    settings.globalDir = root_ / ".brivel";
    settings.hostedOrigin = hostedList_.origin();
    // The seed has no sources, so a model that shows up must have come from the hosted list.
    settings.seed = R"({"sources":{}})";
    // Weak, so that the catalogue's callback doesn't keep the account alive. Once the account is
    // gone, the callback reports the default availability.
    const std::weak_ptr<const Account> account = account_;
    catalog_ = ModelCatalog::create(
        [account] {
          ModelRouteAvailability open;
          if (const auto holder = account.lock()) {
            open.isSignedIn = holder->currentUser().value().has_value();
          }
          return open;
        },
        preferences, http, queue_.executor(), settings);
    link_ = std::make_unique<ModelCatalogAccountLink>(account_, catalog_);
  }
  ~ModelCatalogAccountLinkTest() override {
    // The link goes before the two objects it connects, and all three go before the directory that
    // holds their files.
    link_.reset();
    catalog_.reset();
    account_.reset();
    std::error_code error;
    fs::remove_all(root_, error);
  }

  void refreshAndWait() {
    bool isDone = false;
    catalog_->refresh([&isDone] { isDone = true; });
    ASSERT_TRUE(queue_.runUntil([&isDone] { return isDone; }));
  }
  // For refreshes the test didn't start itself and so has no callback for.
  void waitForRefreshToEnd() {
    ASSERT_TRUE(queue_.runUntil([this] { return !catalog_->isRefreshing().value(); }));
  }

  fs::path root_;
  FakeAuthBackend backend_;
  HostedListServer hostedList_;
  ManualMainQueue queue_;
  std::shared_ptr<BackendAuthClient> client_;
  std::shared_ptr<Account> account_;
  std::shared_ptr<ModelCatalog> catalog_;
  std::unique_ptr<ModelCatalogAccountLink> link_;
};

TEST_F(ModelCatalogAccountLinkTest, HostedModelsComeWithSignInAndGoWithSignOut) {
  catalog_->reload();
  refreshAndWait();  // while signed out: the cache gets no hosted source
  EXPECT_TRUE(catalog_->models().value().empty());
  // The list is fetched even while signed out; its model is just not offered.
  EXPECT_EQ(hostedList_.requests(), 1);

  const auto url = account_->startGoogleSignInWebFlow();
  // Binds the code to the challenge in the sign-in URL. The exchange succeeds only if the account
  // sends the verifier that hashes to it.
  backend_.issueCode("code-1", codeChallengeOf(url));
  bool signedIn = false;
  account_->handleAuthCallback("brivel://auth?code=code-1",
                               [&signedIn](const std::exception_ptr& error) {
                                 EXPECT_EQ(error, nullptr);
                                 signedIn = true;
                               });
  ASSERT_TRUE(queue_.runUntil([&signedIn] { return signedIn; }));
  // Sign-in sets off a refresh of its own, which brings the request count from 1 to 2.
  waitForRefreshToEnd();
  ASSERT_EQ(catalog_->models().value().size(), 1U);
  EXPECT_EQ(catalog_->models().value().front().modelId, "hosted");
  EXPECT_EQ(catalog_->models().value().front().route, "brivel");
  EXPECT_EQ(hostedList_.requests(), 2);

  // Going offline must not keep the hosted route after sign-out: it goes with the reload,
  // before the refresh that follows has an answer.
  hostedList_.hold();
  bool signedOut = false;
  account_->signOut([&signedOut] { signedOut = true; });
  ASSERT_TRUE(queue_.runUntil([&signedOut] { return signedOut; }));
  EXPECT_EQ(account_->currentUser().value(), std::nullopt);
  // The server's reply is still held back, so the list can't have been emptied by a new answer.
  EXPECT_TRUE(catalog_->models().value().empty());
  // Without the release the refresh would stay in flight and the wait below could not succeed. The
  // late answer still lists the model, which must not bring it back.
  hostedList_.release();
  waitForRefreshToEnd();
  EXPECT_TRUE(catalog_->models().value().empty());
}

}  // namespace
}  // namespace brivel::runtime
