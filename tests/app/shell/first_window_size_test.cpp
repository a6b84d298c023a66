#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "app/composer/composer_area.hpp"
#include "app/composer/composer_action_button.hpp"
#include "app/composer/omni_box.hpp"
#include "app/settings/settings_window.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/shell/composed_app.hpp"
#include "app/sidebar/account_footer.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/main_window.hpp"
#include "support/answer_bound.hpp"

// The first window on the screen the test runs with. Run with
// QT_QPA_PLATFORM=offscreen:configfile=FILE to give it another screen, such as 1366×768.
namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::ComposedApp;
using test_support::kAnswerBoundMs;

TEST(FirstWindowSizeTest, TheFirstWindowAndItsControlsAreOnTheScreen) {
  ComposedApp composed;
  auto* window = composed.windows->open(AppDestination::welcome());
  window->show();
  QCoreApplication::processEvents();
  const QRect available = window->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window->frameGeometry()))
      << "the window reaches past the screen's available area";

  // What a user must reach: the composer's pills and button, and the sidebar's footer.
  auto* omniBox = childOf<ComposerArea>(window)->omniBox();
  auto* footer = childOf<SidebarView>(window)->footer();
  for (const auto& [control, what] : std::vector<std::pair<QWidget*, const char*>>{
           {omniBox->modelPill(), "model pill"},
           {omniBox->sandboxPill(), "sandbox pill"},
           {omniBox->actionButton(), "send"},
           {footer->settingsButton(), "settings"}}) {
    const QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
    EXPECT_TRUE(control->isVisible()) << what;
    EXPECT_TRUE(window->rect().contains(shown)) << what << " is cut off";
  }

  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  const QString screen = QString("%1x%2").arg(window->screen()->size().width())
                             .arg(window->screen()->size().height());
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    testing::saveScreenshot(*window, folder, "first-window-" + screen + "-" + theme.name);
  }
  QApplication::setPalette(testing::lightPalette());
}

TEST(FirstWindowSizeTest, TheWindowsShowTheAppsOwnIcon) {
  ComposedApp composed;
  auto* window = composed.windows->open(AppDestination::welcome());
  composed.windows->settings().open();
  // A main window takes its icon once its first frame is on screen.
  QTRY_VERIFY_WITH_TIMEOUT(!window->windowIcon().isNull(), kAnswerBoundMs);
  for (QWidget* shown : {static_cast<QWidget*>(window),
                         static_cast<QWidget*>(composed.windows->settings().window())}) {
    const auto icon = shown->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    const auto picture = icon.pixmap(64, 64).toImage();
    // The tile's blue at its left edge, the bubble's white beside the spark.
    EXPECT_GT(picture.pixelColor(6, 32).blue(), 200);
    EXPECT_EQ(picture.pixelColor(18, 30), QColor(Qt::white));
  }
}

}  // namespace
}  // namespace brivel::app
