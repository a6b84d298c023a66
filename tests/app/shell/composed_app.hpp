#pragma once

#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/with_application.hpp"
#include "app/shell/app_windows.hpp"
#include "app/shell/desktop_app.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/app_composition.hpp"
#include "app/windows/scratch_composition.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/gated_keychain.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "support/answer_bound.hpp"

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
  std::unique_ptr<AppWindows> windows;

  /// `mainThread`, when given, is the app's main thread made of the fixture's queue.
  explicit ComposedApp(
      std::vector<runtime::session_testing::CannedReply> replies =
          {runtime::session_testing::messagesReply("Composed reply.")},
      const std::function<runtime::MainExecutor(runtime::MainExecutor)>& mainThread = {})
      : fixture(std::move(replies)) {
    ::setenv("HOME", home.c_str(), 1);
    DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(home);
    auto options = testing::scratchComposition(fixture);
    options.routes = fixture.models().routes;
    if (mainThread) options.main = mainThread(options.main);
    app = std::make_unique<AppComposition>(std::move(options));
    bool ready = false;
    app->bootstrap([&] { ready = true; });
    bool stored = false;
    app->apiKeys()->setKey(runtime::APIKeyProvider::anthropic, "sk-test", [&] {
      // The hosted list is out of reach here, so the cache is read again by hand.
      app->catalog()->reload(true);
      stored = true;
    });
    fixture.waitFor(
        [&] { return ready && stored && !app->catalog()->models().value().empty(); },
        "the start-up and the key's models");
    windows = std::make_unique<AppWindows>(*app, app->status());
  }
  /// A session stored in the fixture's workspace under `title`, without a model: its id.
  std::string storedSession(const std::string& title) {
    std::optional<std::string> id;
    app->sessions()->create(fixture.workspace.string(), std::nullopt, title,
                            [&](const std::optional<std::string>& created) { id = created; });
    fixture.waitFor([&] { return id.has_value(); }, "the stored session");
    return *id;
  }
  /// Waits for what widgets show: their changes come through Qt's event queue as well as
  /// the app's main queue, so both are run until `isDone` holds.
  void waitForWidgets(const std::function<bool()>& isDone, const char* what) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          fixture.main.drain();
          return isDone();
        },
        test_support::kAnswerBoundMs))
        << "timed out waiting for " << what;
  }

  ~ComposedApp() {
    windows.reset();
    ::setenv("HOME", savedHome.c_str(), 1);
  }
};

inline void waitUntil(const std::function<bool()>& isDone, const char* what) {
  ASSERT_TRUE(QTest::qWaitFor(isDone, test_support::kAnswerBoundMs)) << "timed out waiting for " << what;
}

/// The user's machine across runs of the app: a scratch HOME (set while the test runs), a
/// keychain that keeps what a run saved, the fixture's local Messages server, and a browser
/// that only records the pages it is asked to open.
struct UsersMachine : private testing::WithApplication {
  runtime::session_testing::SessionFixture fixture;
  std::filesystem::path home = fixture.scratch.path() / "home";
  std::filesystem::path preferencesFile = home / ".config" / "brivel" / "preferences.json";
  std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  std::shared_ptr<platform::InMemoryKeychain> keychain =
      std::make_shared<platform::InMemoryKeychain>();
  std::vector<std::string> openedPages;

  explicit UsersMachine(std::vector<runtime::session_testing::CannedReply> replies =
                            {runtime::session_testing::messagesReply("Done.")})
      : fixture(std::move(replies)) {
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  ~UsersMachine() { ::setenv("HOME", savedHome.c_str(), 1); }
  UsersMachine(const UsersMachine&) = delete;
  UsersMachine& operator=(const UsersMachine&) = delete;

  /// The app as the program assembles it, started: its first window, on the welcome screen,
  /// once start-up is done. Its keychain lets workers through once that window has painted,
  /// and libcurl loads at the first send. The hosted model list is out of reach.
  std::unique_ptr<DesktopApp> start() {
    auto gated = std::make_shared<platform::GatedKeychain>(keychain, std::chrono::hours(1));
    auto app = std::make_unique<DesktopApp>(
        AppComposition::Options{
            .home = DesktopWorkspaceDefaults::currentHomeDirectory(),
            .preferencesFile = preferencesFile,
            .keychain = gated,
            .http = std::make_shared<platform::CurlHttpClient>(
                platform::CurlHttpClient::Initialisation::atFirstSend),
            .main = qtMainExecutor(QCoreApplication::instance()),
            .hostedOrigin = "http://127.0.0.1:1"},
        [this](const std::string& page) { openedPages.push_back(page); });
    app->start({}, [gated] { gated->open(); })->resize(1200, 800);
    waitUntil([&] { return app->status().ready.value(); }, "the start-up");
    return app;
  }

  /// Gives `app` a key for Anthropic with the fixture's server as its endpoint, as the settings'
  /// providers page saves them, and waits until `isListed` holds of the catalogue it reads.
  void useScriptedAnthropic(DesktopApp& app, const std::function<bool()>& isListed) {
    bool stored = false;
    auto& keys = *app.composition().apiKeys();
    keys.setKey(runtime::APIKeyProvider::anthropic, "sk-test", [&] {
      keys.setBaseURL(runtime::APIKeyProvider::anthropic, fixture.server.baseUrl(),
                      [&] { stored = true; });
    });
    waitUntil([&] { return stored && isListed(); }, "the key's models");
  }
  /// The same, waiting for any model to be listed.
  void useScriptedAnthropic(DesktopApp& app) {
    useScriptedAnthropic(
        app, [&app] { return !app.composition().catalog()->models().value().empty(); });
  }
};

}  // namespace brivel::app::shell_testing
