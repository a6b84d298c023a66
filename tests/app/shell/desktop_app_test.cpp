#include "app/shell/desktop_app.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QAction>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/paths.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "agent/session/file_session_library.hpp"
#include "app/settings/settings_window.hpp"
#include "app/core/app_destination.hpp"
#include "app/shell/composed_app.hpp"
#include "app/signin/sign_in_test_support.hpp"
#include "app/windows/main_window.hpp"
#include "app_runtime/accounts/account.hpp"
#include "app_runtime/accounts/fake_auth_backend.hpp"
#include "app_runtime/support/preferences.hpp"

namespace brivel::app {
namespace {

using shell_testing::UsersMachine;
using shell_testing::waitUntil;

/// The "brivel" entry of the credentials file other programs read; none without one.
std::optional<nlohmann::json> brivelCredential(const std::filesystem::path& home) {
  std::ifstream file(agent::Paths::globalDir(home) / "auth" / "credentials.json");
  if (!file) return std::nullopt;
  const auto credentials = nlohmann::json::parse(file);
  if (!credentials.contains("brivel")) return std::nullopt;
  return credentials.at("brivel");
}

// As a person signs in: the browser's callback completes the sign-in, the session reaches the
// credentials file and the hosted route's key, the default workspace and the session list are
// made and read again; signing out takes the session back from both.
TEST(DesktopAppTest, ASignInReachesTheHostedRouteAndTheCredentialsFileAndSignOutTakesItBack) {
  runtime::FakeAuthBackend backend;
  UsersMachine machine;
  runtime::Preferences(machine.preferencesFile).setString("backend.url", backend.origin());
  auto app = machine.start();
  auto& composition = app->composition();
  auto& auth = *composition.authStorage();
  EXPECT_EQ(auth.resolve("brivel"), std::nullopt);

  // Meanwhile the default workspace went, and another program stored a session.
  const auto workspace = DesktopWorkspaceDefaults::defaultWorkspacePath(machine.home);
  std::filesystem::remove_all(workspace);
  const auto elsewhere = machine.home / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  agent::FileSessionLibrary(agent::Paths::sessionsDir(agent::Paths::globalDir(machine.home)))
      .create(agent::SessionCreateOptions{elsewhere.string(), {}, {}, {}});

  app->deepLinks().noteSignInStarted();
  const auto page = composition.account()->startGoogleSignInWebFlow();
  backend.issueCode("code-1", signin_testing::queryValue(page, "code_challenge"));
  app->deepLinks().handleUrlText("brivel://auth/callback?code=code-1");
  const auto isListed = [&] {
    for (const auto& row : composition.sessions()->sessions().value()) {
      if (row.cwd == elsewhere.string()) return true;
    }
    return false;
  };
  waitUntil(
      [&] {
        return !composition.account()->isHandlingAuthCallback().value() &&
               composition.account()->currentUser().value().has_value() && isListed();
      },
      "the sign-in and the session list read again");
  EXPECT_TRUE(std::filesystem::is_directory(workspace)) << "the default workspace is made again";
  EXPECT_EQ(app->status().appError.value(), std::nullopt);
  EXPECT_EQ(app->status().credentialError.value(), std::nullopt);
  EXPECT_EQ(auth.resolve("brivel"), std::optional<std::string>("a1"));
  const auto written = brivelCredential(machine.home);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->at("type"), "oauth");
  EXPECT_EQ(written->at("access_token"), "a1");
  EXPECT_EQ(written->at("refresh_token"), "r1");

  bool signedOut = false;
  composition.account()->signOut([&] { signedOut = true; });
  waitUntil([&] { return signedOut; }, "the sign-out");
  EXPECT_EQ(composition.account()->currentUser().value(), std::nullopt);
  EXPECT_EQ(auth.resolve("brivel"), std::nullopt);
  EXPECT_EQ(brivelCredential(machine.home), std::nullopt);
  EXPECT_EQ(app->status().credentialError.value(), std::nullopt);
}

// A credentials file that cannot be written is reported, and the hosted route still gets the
// signed-in user's token: the session restored at start here.
TEST(DesktopAppTest, ACredentialsFileThatCannotBeWrittenIsReportedAndTheTokenStillReachesTheRoute) {
  UsersMachine machine;
  // A file where the credentials' folder belongs.
  std::filesystem::create_directories(agent::Paths::globalDir(machine.home));
  std::ofstream(agent::Paths::globalDir(machine.home) / "auth") << "not a folder\n";
  machine.keychain->write("app.brivel.account", "session",
                          R"({"access_token":"kept-token","refresh_token":"kept-refresh",)"
                          R"("expires_at":4102444800,"user":{"id":"user-1"}})");
  auto app = machine.start();
  waitUntil([&] { return app->status().credentialError.value().has_value(); },
            "the failed credentials write");
  EXPECT_EQ(app->status().credentialError.value()->rfind("CredentialBridge failed to ", 0), 0U)
      << *app->status().credentialError.value();
  EXPECT_EQ(app->composition().authStorage()->resolve("brivel"),
            std::optional<std::string>("kept-token"));
  // The token is no text the window shows.
  auto* window = app->windows().front();
  const auto state = window->connectionBannerState();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->message.find("kept-token"), std::string::npos);
}

// A link handed over by a later start of the program: the main window comes forward first, so
// the settings window the link opens ends in front of it.
TEST(DesktopAppTest, TheSettingsWindowALaterStartsLinkOpensEndsInFront) {
  UsersMachine machine;
  auto app = machine.start();
  auto* window = app->windows().front();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  app->takeLaterStart("brivel://settings/providers");
  auto* settings = app->windows().settings().window();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  // Nothing left in the queue brings the main window back over it.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), settings);

  // A later start without a link brings the main window forward.
  app->takeLaterStart("");
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(QApplication::activeWindow(), window);
}

// A later start brings forward the main window used last, not the one opened last, restored if
// it was minimized.
TEST(DesktopAppTest, ALaterStartBringsBackTheWindowUsedLast) {
  UsersMachine machine;
  auto app = machine.start();
  auto* first = app->windows().front();
  auto* second = app->windows().open(AppDestination::welcome());
  ASSERT_NE(first, second);
  second->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(second));
  first->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(first));
  first->setWindowState(first->windowState() | Qt::WindowMinimized);
  EXPECT_EQ(app->windows().front(), first);

  app->takeLaterStart("");
  EXPECT_FALSE(first->windowState().testFlag(Qt::WindowMinimized));
  EXPECT_TRUE(QTest::qWaitForWindowActive(first));
}

// With only Settings left open, the app can still get a main window back: a later start (with
// or without a link) opens one, and so does Settings' own New Window.
TEST(DesktopAppTest, WithOnlySettingsOpenALaterStartAndSettingsNewWindowOpenAMainWindow) {
  UsersMachine machine;
  auto app = machine.start();
  app->windows().settings().open();
  auto* settings = app->windows().settings().window();
  ASSERT_NE(settings, nullptr);
  const auto closeMainWindows = [&] {
    while (auto* window = app->windows().front()) delete window;
  };
  for (const std::string link : {"", "brivel://settings/providers"}) {
    SCOPED_TRACE(link);
    closeMainWindows();
    ASSERT_EQ(app->windows().front(), nullptr);
    app->takeLaterStart(link);
    auto* reopened = app->windows().front();
    ASSERT_NE(reopened, nullptr) << "a later start opened a main window";
    EXPECT_TRUE(reopened->isVisible());
  }

  closeMainWindows();
  ASSERT_NE(settings->newWindowAction(), nullptr);
  EXPECT_EQ(settings->newWindowAction()->text(), "New Window");
  settings->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  QTest::keyClick(settings, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  auto* fromSettings = app->windows().front();
  ASSERT_NE(fromSettings, nullptr) << "Settings' New Window opened a main window";
  EXPECT_TRUE(fromSettings->isVisible());
}

}  // namespace
}  // namespace brivel::app
