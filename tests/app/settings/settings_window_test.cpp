#include "app/settings/settings_window.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/core/settings_selection.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/tokens.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/with_application.hpp"
#include "app/settings/settings_test_services.hpp"
#include "app/windows/elided_label.hpp"

namespace brivel::app {
namespace {

TEST(SettingsTab, TabsKeepTheirOrderNamesAndSubtitles) {
  const struct {
    SettingsTab tab;
    std::string_view id;
    std::string_view title;
    std::string_view subtitle;
  } cases[] = {
      {SettingsTab::general, "general", "General", "App preferences and workspace"},
      {SettingsTab::account, "account", "Account", "Sign-in"},
      {SettingsTab::providers, "providers", "Providers",
       "Connect AI services to power your sessions"},
      {SettingsTab::sessions, "sessions", "Sessions", "Archived sessions and cleanup"},
  };
  std::size_t index = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.id);
    EXPECT_EQ(allSettingsTabs[index++], testCase.tab);
    EXPECT_EQ(toString(testCase.tab), testCase.id);
    EXPECT_EQ(settingsTabFromString(testCase.id), testCase.tab);
    EXPECT_EQ(title(testCase.tab), testCase.title);
    EXPECT_EQ(subtitle(testCase.tab), testCase.subtitle);
  }
  EXPECT_EQ(settingsTabFromString("General"), std::nullopt);
}

TEST(SettingsSelection, TakesEveryRequestOnceAndClearsIt) {
  SettingsRouting routing;
  routing.pendingTab.set(SettingsTab::providers);
  SettingsSelection selection(routing);
  EXPECT_EQ(selection.selection().value(), SettingsTab::general);
  selection.appear();
  EXPECT_EQ(selection.selection().value(), SettingsTab::providers);
  EXPECT_EQ(routing.pendingTab.value(), std::nullopt);

  selection.select(SettingsTab::sessions);
  EXPECT_EQ(routing.pendingTab.value(), std::nullopt) << "a click never writes the request";
  // The same tab asked for again is a new request, since the first was cleared.
  routing.pendingTab.set(SettingsTab::providers);
  EXPECT_EQ(selection.selection().value(), SettingsTab::providers);
  EXPECT_EQ(routing.pendingTab.value(), std::nullopt);
  selection.appear();
  EXPECT_EQ(selection.selection().value(), SettingsTab::providers)
      << "showing the window again keeps its tab";
}

class SettingsWindowTest : public ::testing::Test, public testing::WithApplication {
 protected:
  SettingsWindow::Context context(AppVersionInfo versionInfo = {"1.2.3", std::nullopt}) {
    return {{services_.apiKeys, services_.cliIntegrations, services_.catalog,
             services_.validator(), {}},
            &routing_,
            services_.root / "home",
            std::move(versionInfo),
            {}};
  }
  static QString labelText(QWidget* parent, const char* name) {
    auto* label = parent->findChild<QLabel*>(name);
    return label == nullptr ? QStringLiteral("<none>") : label->text();
  }

  testing::SettingsTestServices services_;
  SettingsRouting routing_;
};

TEST_F(SettingsWindowTest, OpensOnGeneralAndFollowsRequestsAndClicks) {
  SettingsWindow window(context());
  window.show();
  EXPECT_EQ(window.windowTitle(), "Brivel Settings");
  EXPECT_EQ(window.size(), QSize(820, 580));
  EXPECT_EQ(window.selectedTab(), SettingsTab::general);
  EXPECT_EQ(labelText(&window, "settingsTitle"), "General");
  EXPECT_EQ(labelText(&window, "settingsSubtitle"), "App preferences and workspace");
  EXPECT_EQ(window.sidebar()->count(), 4);
  EXPECT_EQ(window.sidebar()->selectedItems().size(), 1);

  routing_.pendingTab.set(SettingsTab::providers);
  EXPECT_EQ(window.selectedTab(), SettingsTab::providers);
  EXPECT_EQ(routing_.pendingTab.value(), std::nullopt);
  EXPECT_EQ(labelText(&window, "settingsSubtitle"), "Connect AI services to power your sessions");
  EXPECT_EQ(window.currentPage()->objectName(), "providersPage");
  EXPECT_EQ(window.sidebar()->currentRow(), 2);

  QWidget* providersPage = window.currentPage();
  auto* sessionsRow = window.sidebar()->item(3);
  QTest::mouseClick(window.sidebar()->viewport(), Qt::LeftButton, {},
                    window.sidebar()->visualItemRect(sessionsRow).center());
  EXPECT_EQ(window.selectedTab(), SettingsTab::sessions);
  EXPECT_EQ(window.currentPage()->objectName(), "sessionsPage");
  EXPECT_EQ(routing_.pendingTab.value(), std::nullopt);
  routing_.pendingTab.set(SettingsTab::providers);
  EXPECT_NE(window.currentPage(), providersPage) << "each switch makes the tab's view anew";
  EXPECT_EQ(window.sidebar()->selectedItems().size(), 1);
}

// Ctrl+Q is the app's, whichever window is in front (see QuitKey).
TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheWindow) {
  SettingsWindow window(context());
  for (const auto& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    SCOPED_TRACE(keys.toString().toStdString());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Pressed where the user would: on whatever has the focus inside the window.
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
    EXPECT_FALSE(window.isVisible());
  }
}

TEST_F(SettingsWindowTest, ARequestWrittenWhileClosedIsTakenWhenShown) {
  routing_.pendingTab.set(SettingsTab::providers);
  SettingsWindow window(context());
  window.show();
  EXPECT_EQ(window.selectedTab(), SettingsTab::providers);
  EXPECT_EQ(routing_.pendingTab.value(), std::nullopt);
}

TEST_F(SettingsWindowTest, GeneralShowsTheWorkspaceAndVersionVerbatim) {
  const struct {
    AppVersionInfo info;
    const char* version;
    const char* build;
  } cases[] = {
      {{"1.2.3", "42"}, "1.2.3", "42"},
      {{std::nullopt, "42"}, "—", "42"},
      {{"", std::nullopt}, "", "—"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.version);
    SettingsWindow window(context(testCase.info));
    window.show();
    EXPECT_EQ(labelText(&window, "version"), testCase.version);
    EXPECT_EQ(labelText(&window, "build"), testCase.build);
    auto* path = window.findChild<ElidedLabel*>("workspacePath");
    ASSERT_NE(path, nullptr);
    const auto expected = services_.root / "home" / "brivel-workspace";
    EXPECT_EQ(path->fullText().toStdString(), expected.string());
    EXPECT_EQ(path->textFormat(), Qt::PlainText);
    EXPECT_FALSE(std::filesystem::exists(expected)) << "showing the tab creates nothing";
  }
}

// At its smallest the window still shows every text whole, with no sideways scrolling, on
// each tab; with keys stored, so the Providers cards carry their status texts.
TEST_F(SettingsWindowTest, AtItsMinimumSizeEveryTabHoldsItsContent) {
  services_.storeKey(runtime::APIKeyProvider::anthropic, "sk-ant-1");
  services_.storeKey(runtime::APIKeyProvider::openai, "sk-1", "https://gateway.example/v1");
  SettingsWindow window(context());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto tab : allSettingsTabs) {
    SCOPED_TRACE(toString(tab));
    window.sidebar()->setCurrentRow(static_cast<int>(tab));
    // Made as small as it goes.
    window.resize(1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), SettingsWindow::smallestSize());
    ASSERT_EQ(window.selectedTab(), tab);
    auto* page = window.currentPage();
    ASSERT_NE(page, nullptr);
    for (auto* scroll : page->findChildren<QScrollArea*>()) {
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "scrolls sideways";
    }
    for (auto* label : page->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
      if (dynamic_cast<ElidedLabel*>(label) != nullptr) continue;
      EXPECT_GE(label->width(), label->sizeHint().width())
          << "\"" << label->text().toStdString() << "\" is cut";
    }
  }
  window.close();

  // One window through every palette: it follows each change while it stays open.
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  SettingsWindow shown(context());
  shown.show();
  shown.resize(1, 1);
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    QCoreApplication::processEvents();
    for (const auto tab : allSettingsTabs) {
      shown.sidebar()->setCurrentRow(static_cast<int>(tab));
      QTest::qWait(100);
      testing::saveScreenshot(shown, folder,
                              QString("settings-minimum-%1-%2")
                                  .arg(QString::fromStdString(std::string(toString(tab))), theme.name));
    }
  }
  QApplication::setPalette(testing::lightPalette());
}

// A desktop switching between light and dark while the window is open: every text of the
// window reads on its new background, without closing and opening it again.
TEST_F(SettingsWindowTest, APaletteChangeRecoloursTheOpenWindowAndItsPage) {
  services_.storeKey(runtime::APIKeyProvider::anthropic, "sk-ant-1");
  QApplication::setPalette(testing::lightPalette());
  SettingsWindow window(context());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto tab : {SettingsTab::general, SettingsTab::providers}) {
    SCOPED_TRACE(toString(tab));
    window.sidebar()->setCurrentRow(static_cast<int>(tab));
    for (const auto& theme : {testing::darkPalette(), testing::lightPalette()}) {
      QApplication::setPalette(theme);
      // The page is made anew after the change has reached the whole window.
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      const QColor background = theme.color(QPalette::Window);
      auto labels = window.currentPage()->findChildren<QLabel*>();
      labels.push_back(window.findChild<QLabel*>("settingsSubtitle"));
      for (auto* label : labels) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        const QColor text = Tokens::composite(label->palette().color(QPalette::WindowText),
                                              background);
        EXPECT_GE(Tokens::contrastRatio(text, background, background), 3)
            << "\"" << label->text().toStdString() << "\" keeps the old palette's colour";
      }
    }
  }
}

}  // namespace
}  // namespace brivel::app
