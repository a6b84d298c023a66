#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_status.hpp"
#include "app/core/deep_link_intake.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/with_application.hpp"
#include "app/signin/sign_in_modal_scaffold.hpp"
#include "app/signin/sign_in_services.hpp"
#include "app/signin/sign_in_sheet.hpp"
#include "app_runtime/accounts/account.hpp"
#include "app_runtime/accounts/fake_auth_backend.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

// The app's real sign-in: the account holder and its backend client against a fake backend on
// 127.0.0.1, the deep-link intake the desktop hands links to, and a browser that only records
// the pages it is asked to open.
namespace brivel::app::signin_testing {

inline std::string queryValue(const std::string& url, const std::string& name) {
  const auto start = url.find(name + "=");
  if (start == std::string::npos) return {};
  const auto valueStart = start + name.size() + 1;
  return url.substr(valueStart, url.find('&', valueStart) - valueStart);
}

struct SignInFixture : testing::WithApplication {
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("brivel-signin-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  runtime::FakeAuthBackend backend;
  std::shared_ptr<runtime::Preferences> preferences =
      std::make_shared<runtime::Preferences>(directory / "preferences.json");
  std::shared_ptr<runtime::Account> account = runtime::Account::create(
      std::make_shared<runtime::BackendAuthClient>(
          runtime::BackendAuthClient::Options{.config = {.url = backend.origin(),
                                                         .anonKey = "publishable-test-key",
                                                         .websiteOrigin = "https://site.example"}},
          std::make_shared<platform::CurlHttpClient>(),
          std::make_shared<platform::InMemoryKeychain>()),
      preferences, qtMainExecutor(qApp));
  AppStatus status;
  DeepLinkIntake deepLinks{status, DeepLinkIntake::completingWith(account), {}};
  std::vector<std::string> openedPages;
  SignInServices services =
      SignInServices::forAccount(account, preferences, deepLinks,
                                 [this](const std::string& url) { openedPages.push_back(url); });

  SignInFixture() { std::filesystem::remove_all(directory); }
  ~SignInFixture() { std::filesystem::remove_all(directory); }

  /// Lets the provider's sign-in answer the page the browser was last asked to open: the
  /// backend issues `code` for that page's challenge.
  void approveLastPage(const std::string& code) {
    ASSERT_FALSE(openedPages.empty());
    backend.issueCode(code, queryValue(openedPages.back(), "code_challenge"));
  }
};

/// Observables a test sets by hand, for the views' states without a backend.
struct HandDrivenAccount : testing::WithApplication {
  runtime::Observable<bool> isHandlingAuthCallback{false};
  runtime::Observable<std::optional<runtime::MeUserDTO>> currentUser;
  std::optional<runtime::LastSignInProvider> lastProvider;
  std::vector<std::string> openedPages;
  std::function<std::string(runtime::LastSignInProvider)> start = [](auto) {
    return std::string("https://sign-in.example/page");
  };

  SignInServices services() {
    SignInServices services;
    services.isHandlingAuthCallback = &isHandlingAuthCallback;
    services.currentUser = &currentUser;
    services.startWebFlow = [this](runtime::LastSignInProvider provider) {
      return start(provider);
    };
    services.lastProvider = [this] { return lastProvider; };
    services.openBrowser = [this](const std::string& url) { openedPages.push_back(url); };
    return services;
  }
};

/// The sheet waits for the app to complete a sign-in: the frame's loading view, no panel.
inline void expectWaiting(const SignInSheet& sheet) {
  EXPECT_TRUE(sheet.frame()->state().isLoading);
  EXPECT_EQ(sheet.frame()->titleLabel()->text(), "One moment");
  EXPECT_EQ(sheet.frame()->subtitleLabel()->text(), "Hang tight — almost there.");
  EXPECT_EQ(sheet.frame()->loadingLabel()->text(), "Signing you in…");
  EXPECT_EQ(sheet.loginPanel(), nullptr);
}

}  // namespace brivel::app::signin_testing
