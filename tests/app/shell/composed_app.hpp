#pragma once

#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_status.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/with_application.hpp"
#include "app/shell/app_windows.hpp"
#include "app/windows/app_composition.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

// The whole app driven through its windows, over a local Messages server.
namespace brivel::app::shell_testing {

/// The one child of type T (our widgets carry no meta-object, so no qobject_cast).
template <class T>
T* childOf(QWidget* parent) {
  for (auto* child : parent->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<T*>(child)) return found;
  }
  return nullptr;
}

/// The whole app over a scratch home (HOME points there while the test runs), a keychain in
/// memory and the fixture's local Messages server behind the Anthropic route.
struct ComposedApp : private testing::WithApplication {
  runtime::session_testing::SessionFixture fixture;
  std::filesystem::path home = fixture.scratch.path() / "home";
  std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  std::unique_ptr<AppComposition> app;
  AppStatus status;
  std::unique_ptr<AppWindows> windows;

  explicit ComposedApp(std::vector<runtime::session_testing::CannedReply> replies =
                           {runtime::session_testing::messagesReply("Composed reply.")})
      : fixture(std::move(replies)) {
    ::setenv("HOME", home.c_str(), 1);
    DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(home);
    app = std::make_unique<AppComposition>(
        AppComposition::Options{.home = home,
                                .preferencesFile = fixture.scratch.path() / "preferences.json",
                                .keychain = std::make_shared<platform::InMemoryKeychain>(),
                                .http = std::make_shared<platform::CurlHttpClient>(),
                                .main = fixture.main.executor(),
                                .hostedOrigin = "http://127.0.0.1:1",
                                .routes = fixture.models().routes});
    app->bootstrap();
    bool stored = false;
    app->apiKeys()->setKey(runtime::APIKeyProvider::anthropic, "sk-test", [&] {
      // The hosted list is out of reach here, so the cache is read again by hand.
      app->catalog()->reload(true);
      stored = true;
    });
    fixture.waitFor([&] { return stored && !app->catalog()->models().value().empty(); },
                    "the key's models");
    status.ready.set(true);
    windows = std::make_unique<AppWindows>(*app, status);
  }
  /// Waits for what widgets show: their changes come through Qt's event queue as well as
  /// the app's main queue, so both are run until `isDone` holds.
  void waitForWidgets(const std::function<bool()>& isDone, const char* what) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          fixture.main.drain();
          return isDone();
        },
        20'000))
        << "timed out waiting for " << what;
  }

  ~ComposedApp() {
    windows.reset();
    ::setenv("HOME", savedHome.c_str(), 1);
  }
};

}  // namespace brivel::app::shell_testing
