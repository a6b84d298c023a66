#include "app/shell/app_windows.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/shell/composed_app.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/window_session.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"

namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::ComposedApp;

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
  composed.waitForWidgets(
      [&] {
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
