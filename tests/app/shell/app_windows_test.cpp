#include "app/shell/app_windows.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/with_application.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/app_composition.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::SessionFixture;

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
  SessionFixture fixture{{messagesReply("Composed reply.")}};
  std::filesystem::path home = fixture.scratch.path() / "home";
  std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  std::unique_ptr<AppComposition> app;
  AppStatus status;
  std::unique_ptr<AppWindows> windows;

  ComposedApp() {
    ::setenv("HOME", home.c_str(), 1);
    DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(home);
    app = std::make_unique<AppComposition>(AppComposition::Options{
        .home = home,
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
  ~ComposedApp() {
    windows.reset();
    ::setenv("HOME", savedHome.c_str(), 1);
  }
};

TEST(AppWindowsTest, APromptTypedOnTheWelcomeScreenOpensItsSessionInTheSidebar) {
  ComposedApp composed;
  auto* window = composed.windows->open(AppDestination::welcome());
  window->resize(1100, 720);
  auto* composer = childOf<OmniBox>(window);
  ASSERT_NE(composer, nullptr);
  QTest::keyClicks(composer->editor(), "Say hello");
  QTest::keyClick(composer->editor(), Qt::Key_Return);

  auto* navigation = composed.windows->navigation(window);
  composed.fixture.waitFor(
      [&] {
        return navigation->session() != nullptr && navigation->session()->isStarted().value() &&
               !composed.fixture.server.received().empty() &&
               !navigation->session()->isStreaming().value();
      },
      "the reply");
  const auto& session = *navigation->session();
  EXPECT_EQ(session.error().value(), std::nullopt);
  EXPECT_EQ(session.cwd(), DesktopWorkspaceDefaults::defaultWorkspacePath(composed.home));
  EXPECT_EQ(window->destination(), AppDestination::session(session.id()));
  // The window's composer is now the session's, empty again.
  auto* sessionComposer = childOf<OmniBox>(window);
  ASSERT_NE(sessionComposer, nullptr);
  EXPECT_EQ(&sessionComposer->model().composer(), navigation->composer().get());
  EXPECT_EQ(navigation->composer()->draft().value(), "");
  // The detail area shows the session's transcript, filled from its history.
  composed.fixture.waitFor(
      [&] {
        QCoreApplication::processEvents();
        auto* host = childOf<chat::ChatHostView>(window);
        return host != nullptr && host->isVisibleTo(window) &&
               !host->controller().failure().has_value() &&
               host->controller().listView().rows().size() >= 2;
      },
      "the transcript");
  // The sidebar lists the new session.
  auto* sidebar = childOf<SidebarView>(window);
  ASSERT_NE(sidebar, nullptr);
  composed.fixture.waitFor(
      [&] {
        sidebar->refresh();
        const auto& model = sidebar->model();
        for (int row = 0; row < model.rowCount(); ++row) {
          if (model.data(model.index(row), Qt::DisplayRole).toString().contains("Say hello")) {
            return true;
          }
        }
        return false;
      },
      "the sidebar row");

  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  for (const auto& theme : testing::screenshotThemes()) {
    QApplication::setPalette(theme.palette);
    // The transcript lays its rows out again for the new palette on the engine's thread.
    QTest::qWait(600);
    testing::saveScreenshot(*window, folder, QString("composed-session-") + theme.name);
    navigation->navigate(AppDestination::welcome());
    QCoreApplication::processEvents();
    testing::saveScreenshot(*window, folder, QString("composed-welcome-") + theme.name);
    navigation->navigate(AppDestination::session(session.id()));
  }
  QApplication::setPalette(testing::lightPalette());
}

}  // namespace
}  // namespace brivel::app
