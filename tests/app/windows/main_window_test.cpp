#include "app/windows/main_window.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include "app/core/app_status.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/core/shown_title.hpp"
#include "app/core/initial_window_size.hpp"
#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/artifact_side_sheet.hpp"
#include "app/windows/artifact_split_container.hpp"
#include "app/windows/connection_diagnostics_popover.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/main_window_header_bar.hpp"
#include "app/windows/media_viewer_window.hpp"
#include "app/windows/spinner.hpp"
#include "app/windows/welcome_view.hpp"
#include "app/windows/workspace_picker_row.hpp"
#include "app_runtime/support/preferences.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

using testing::WithApplication;

class MainWindowTest : private WithApplication, public ::testing::Test {
 protected:
  MainWindowTest() : home_(DesktopWorkspaceDefaults::defaultWorkspacePath()) {}

  /// A window over this fixture's status and workspace list, shown on the welcome screen.
  std::unique_ptr<MainWindow> makeWindow(AppDestination destination = AppDestination::welcome()) {
    MainWindowServices services;
    services.status = &status_;
    services.preferences = preferences_;
    services.workspaces = [this] { return workspaces_; };
    services.addWorkspace = [this](const std::string& cwd) {
      if (std::find(workspaces_.begin(), workspaces_.end(), cwd) == workspaces_.end()) {
        workspaces_.push_back(cwd);
      }
    };
    services.chooseFolder = [this] { return chosenFolder_; };
    services.openWindow = [this](const OpenWindowTarget& target) { opened_.push_back(target); };
    auto window = std::make_unique<MainWindow>(std::move(services), std::move(destination));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  static std::vector<std::string> selectedRows(const WelcomeView& view) {
    std::vector<std::string> selected;
    for (const auto* row : view.rows()) {
      if (row->isSelected()) selected.push_back(row->cwd());
    }
    return selected;
  }

  std::string home_;
  AppStatus status_;
  std::shared_ptr<runtime::Preferences> preferences_;
  std::vector<std::string> workspaces_;
  std::optional<std::string> chosenFolder_;
  std::vector<OpenWindowTarget> opened_;
};

// The widgets of type T under `root`; findChildren cannot tell classes without their own
// meta-object apart.
template <class T>
int countOf(const QObject& root) {
  const auto children = root.findChildren<QWidget*>();
  return static_cast<int>(std::count_if(children.begin(), children.end(),
                                        [](QWidget* child) { return dynamic_cast<T*>(child); }));
}

// The size a new main window opens at on the screen the tests run with.
QSize fittedSize(int width, int height) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const auto fitted = InitialWindowSize::fit({width, height}, available.width(), available.height());
  return {fitted.width, fitted.height};
}

TEST_F(MainWindowTest, ShellSizes) {
  auto window = makeWindow();
  EXPECT_EQ(window->size(), fittedSize(1200, 800));
  EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
      << "the whole window is on the screen";
  EXPECT_GE(window->minimumSizeHint().width(), 720);
  EXPECT_GE(window->minimumSizeHint().height(), 480);
  EXPECT_EQ(window->sidebarColumn()->minimumWidth(), 220);
  EXPECT_EQ(window->detailArea()->minimumWidth(), 500);
  EXPECT_EQ(window->sidebarColumn()->width(), 260);
  EXPECT_EQ(window->headerBar()->height(), 38);

  // The sidebar column cannot be dragged narrower than 220, nor the detail area than 500.
  window->shell()->setSizes({100, 1100});
  EXPECT_GE(window->sidebarColumn()->width(), 220);
  window->shell()->setSizes({1100, 100});
  EXPECT_GE(window->detailArea()->width(), 500);
  window->resize(300, 200);
  QCoreApplication::processEvents();
  EXPECT_GE(window->width(), 720);
  EXPECT_GE(window->height(), 480);
}

TEST_F(MainWindowTest, AccessoryFollowsStartUpAndErrors) {
  auto window = makeWindow();
  auto* header = window->headerBar();
  EXPECT_TRUE(header->spinner()->isVisible());
  EXPECT_EQ(header->spinner()->toolTip(), "Loading");
  EXPECT_FALSE(header->warningButton()->isVisible());
  EXPECT_EQ(header->accessory()->width(), 80);

  status_.ready.set(true);
  EXPECT_FALSE(header->spinner()->isVisible());
  EXPECT_EQ(header->accessory()->width(), 44);
  EXPECT_TRUE(header->openWindowButton()->isVisible());

  status_.appError.set("Unknown deep link host: x <b>bold</b>");
  EXPECT_TRUE(header->warningButton()->isVisible());
  EXPECT_EQ(header->accessory()->width(), 80);
  // Data shown in a tooltip shows as its characters, never read as markup.
  EXPECT_EQ(header->warningButton()->toolTip(),
            plainTextToolTip("Unknown deep link host: x <b>bold</b>"));

  status_.appError.set(std::nullopt);
  EXPECT_FALSE(header->warningButton()->isVisible());
  EXPECT_EQ(header->accessory()->width(), 44);
}

// Whether the most opaque pixel of `button`'s icon has `color`'s red, green and blue, give or
// take the rounding of a translucent pixel.
bool iconIsDrawnIn(const QToolButton& button, const QColor& color) {
  const QImage image = button.icon().pixmap(16).toImage();
  QColor strongest(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() > strongest.alpha()) strongest = image.pixelColor(x, y);
    }
  }
  constexpr int kRounding = 2;
  return strongest.alpha() > 0 && std::abs(strongest.red() - color.red()) <= kRounding &&
         std::abs(strongest.green() - color.green()) <= kRounding &&
         std::abs(strongest.blue() - color.blue()) <= kRounding;
}

TEST_F(MainWindowTest, WarningIconIsDrawnInThePaletteOfItsShowing) {
  auto window = makeWindow();
  auto* warning = window->headerBar()->warningButton();
  const QColor dark = Tokens::Transcript::secondaryText(testing::darkPalette());
  const QColor light = Tokens::Transcript::secondaryText(testing::lightPalette());
  // The palette changes while no warning shows; the warning then shows in the new one.
  QApplication::setPalette(testing::darkPalette());
  QCoreApplication::processEvents();
  status_.appError.set("no room");
  EXPECT_TRUE(iconIsDrawnIn(*warning, dark));
  EXPECT_TRUE(iconIsDrawnIn(*window->headerBar()->openWindowButton(), dark));

  // Once drawn it follows the palette, shown or hidden.
  status_.appError.set(std::nullopt);
  QApplication::setPalette(testing::lightPalette());
  QCoreApplication::processEvents();
  EXPECT_TRUE(iconIsDrawnIn(*warning, light));
}

TEST_F(MainWindowTest, WarningButtonTogglesThePopover) {
  auto window = makeWindow();
  status_.appError.set("Default workspace setup failed: no room");
  auto* header = window->headerBar();
  QTest::mouseClick(header->warningButton(), Qt::LeftButton);
  EXPECT_TRUE(header->isPopoverPresented());
  EXPECT_EQ(header->popover()->width(), 460);
  EXPECT_TRUE(header->popover()->rows().empty());
  header->togglePopover();
  EXPECT_FALSE(header->isPopoverPresented());
  header->togglePopover();
  EXPECT_TRUE(header->isPopoverPresented());
  // The popover goes with the state.
  status_.appError.set(std::nullopt);
  EXPECT_FALSE(header->isPopoverPresented());
}

TEST_F(MainWindowTest, PopoverIsBuiltAtItsFirstOpeningWithTheLatestState) {
  auto window = makeWindow();
  auto* header = window->headerBar();
  status_.appError.set("first");
  status_.appError.set("Default workspace setup failed: no room");
  EXPECT_EQ(header->popover(), nullptr);
  EXPECT_EQ(countOf<ConnectionDiagnosticsPopover>(*window), 0);

  header->togglePopover();
  auto* popover = header->popover();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(header->isPopoverPresented());
  const auto texts = [popover] {
    QStringList shown;
    for (const auto* label : popover->findChildren<QLabel*>()) shown.push_back(label->text());
    return shown;
  };
  EXPECT_EQ(texts(), (QStringList{"Diagnostics", "Default workspace setup failed: no room"}));

  // While open, and after, a new state refills the one popover.
  status_.appError.set("Unknown deep link host: x");
  EXPECT_TRUE(texts().contains("Unknown deep link host: x"));
  header->togglePopover();
  ConnectionDiagnosticSources inputs;
  inputs.sessionDiagnostics = {{agent::SessionLibraryDiagnosticSeverity::error, "read", "/s", "bad"}};
  window->setDiagnosticInputs(inputs);
  status_.appError.set(std::nullopt);
  header->togglePopover();
  EXPECT_EQ(header->popover(), popover);
  EXPECT_EQ(popover->rows().size(), 1u);
}

TEST_F(MainWindowTest, SessionLinesOnEveryScreenAndSessionOnesOnlyWithTheSession) {
  auto window = makeWindow();
  ConnectionDiagnosticSources inputs;
  inputs.sessionDiagnostics = {{agent::SessionLibraryDiagnosticSeverity::error, "read", "/s", "bad"}};
  inputs.resourceDiagnostics = {{agent::ResourceDiagnosticSeverity::warning, "skills", std::nullopt, "x"}};
  window->setDiagnosticInputs(inputs);
  ASSERT_TRUE(window->connectionBannerState());
  EXPECT_EQ(window->connectionBannerState()->message, "1 session issue");

  window->showDestination(AppDestination::session("s"));
  EXPECT_EQ(window->connectionBannerState()->message, "1 session issue, 1 resource issue");
  EXPECT_EQ(window->startingView()->isVisible(), true);
}

TEST_F(MainWindowTest, PopoverListScrollsPastItsHeightAndSeparatesRows) {
  auto window = makeWindow();
  ConnectionDiagnosticSources inputs;
  for (int index = 0; index < 30; ++index) {
    inputs.sessionDiagnostics.push_back({agent::SessionLibraryDiagnosticSeverity::warning, "list",
                                         "/sessions/" + std::to_string(index), "unreadable"});
  }
  window->setDiagnosticInputs(inputs);
  auto* header = window->headerBar();
  header->togglePopover();
  auto* popover = header->popover();
  EXPECT_EQ(popover->width(), 460);
  ASSERT_NE(popover->list(), nullptr);
  EXPECT_EQ(popover->list()->height(), 320);
  EXPECT_EQ(popover->rows().size(), 30u);
  EXPECT_EQ(popover->rows().front()->objectName(), "session-0-list-/sessions/0");
  EXPECT_EQ(popover->list()->widget()->findChildren<QFrame*>("divider").size(), 29);
  header->togglePopover();

  inputs.sessionDiagnostics.resize(1);
  window->setDiagnosticInputs(inputs);
  header->togglePopover();
  EXPECT_LT(popover->list()->height(), 320);
  EXPECT_TRUE(popover->list()->widget()->findChildren<QFrame*>("divider").isEmpty());
  header->togglePopover();
}

TEST_F(MainWindowTest, OpenWindowTargetsTheShownDestination) {
  status_.ready.set(true);
  auto window = makeWindow();
  QTest::mouseClick(window->headerBar()->openWindowButton(), Qt::LeftButton);
  window->showDestination(AppDestination::session("s-7"));
  QTest::mouseClick(window->headerBar()->openWindowButton(), Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], OpenWindowTarget::mainWindow());
  EXPECT_EQ(opened_[1], OpenWindowTarget::session("s-7"));
}

TEST_F(MainWindowTest, TitleAndPlaceholderFollowWhatTheWindowShows) {
  auto window = makeWindow();
  // The welcome screen: the proposed folder's name, in the title and the composer's prompt.
  EXPECT_EQ(window->navigationTitle(), "Home");
  EXPECT_EQ(window->navigationSubtitle(), "");
  EXPECT_EQ(window->windowTitle().toStdString(), "Home");
  const auto homeFolder = std::filesystem::path(home_).filename().string();
  EXPECT_EQ(window->composerPlaceholder(), "Ask in " + homeFolder + "\u2026");
  int changes = 0;
  window->setOnWelcomeWorkspaceChanged([&] { ++changes; });
  chosenFolder_ = "/work/picked/";
  QTest::mouseClick(window->welcomeView()->openFolderRow(), Qt::LeftButton);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(window->composerPlaceholder(), "Ask in picked\u2026");
  EXPECT_EQ(window->navigationTitle(), "picked");

  // A session: its title and its workspace's name, once the store's row is known.
  window->showDestination(AppDestination::session("0123456789ab"));
  EXPECT_EQ(window->composerPlaceholder(), "Message\u2026");
  EXPECT_EQ(window->navigationTitle(), "picked") << "no row yet: the welcome folder's name";
  runtime::SessionInfo row;
  row.sessionId = "0123456789ab";
  row.cwd = home_;
  window->setShownSession(row);
  EXPECT_EQ(window->navigationTitle(), "01234567\u2026");
  EXPECT_EQ(window->navigationSubtitle(), "Home");
  EXPECT_EQ(window->windowTitle().toStdString(), "01234567\u2026 \u2014 Home");
  row.title = "Tidy the notes";
  window->setShownSession(row);
  EXPECT_EQ(window->windowTitle().toStdString(), "Tidy the notes \u2014 Home");

  // A title of one letter under a hundred thousand marks: the title bar gets what a row shows.
  row.title = "e";
  for (int i = 0; i < 100'000; ++i) *row.title += "\u0301";
  window->setShownSession(row);
  EXPECT_EQ(window->navigationTitle(), ShownTitle::of(*row.title));
  EXPECT_EQ(window->windowTitle().toStdString(), ShownTitle::of(*row.title) + " \u2014 Home");
}

TEST_F(MainWindowTest, GeometryIsKeptPerKindOfWindow) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("brivel-geometry-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  preferences_ = std::make_shared<runtime::Preferences>(folder / "preferences.json");
  {
    auto session = makeWindow(AppDestination::session("s-1"));
    // The shell's minimum may hold a session window a pixel or so wider than asked.
    EXPECT_EQ(session->height(), fittedSize(720, 700).height());
    EXPECT_GE(session->width(), 720);
    EXPECT_LT(session->width(), 800);
    auto main = makeWindow();
    EXPECT_EQ(main->size(), fittedSize(1200, 800));
    main->resize(1000, 650);
    main->close();
  }
  auto reopened = makeWindow();
  EXPECT_EQ(reopened->size(), QSize(1000, 650));
  auto session = makeWindow(AppDestination::session("s-2"));
  EXPECT_EQ(session->height(), 700);
  std::filesystem::remove_all(folder);
}

TEST_F(MainWindowTest, WelcomeListsWorkspacesAndMovesTheSelectionWithTheResolvedPick) {
  workspaces_ = {"/work/a", home_, "/work/b"};
  auto window = makeWindow();
  auto* welcome = window->welcomeView();
  ASSERT_EQ(welcome->rows().size(), 3u);
  EXPECT_EQ(welcome->rows()[0]->nameLabel()->text(), "a");
  EXPECT_EQ(welcome->rows()[1]->nameLabel()->text(), "Home");
  EXPECT_TRUE(welcome->rows()[1]->isDefault());
  EXPECT_FALSE(welcome->rows()[0]->isDefault());
  // Nothing picked and no last workspace: the default folder is the one in use.
  EXPECT_EQ(selectedRows(*welcome), std::vector<std::string>{home_});

  // A click anywhere in the row, the blank space included, picks it.
  auto* row = welcome->rows()[2];
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
  EXPECT_EQ(window->welcomeSelectedCwd(), std::optional<std::string>("/work/b"));
  EXPECT_EQ(selectedRows(*welcome), std::vector<std::string>{"/work/b"});
  EXPECT_TRUE(welcome->rows()[2]->checkmark()->isVisible());
  EXPECT_FALSE(welcome->rows()[1]->checkmark()->isVisible());
}

TEST_F(MainWindowTest, WelcomeSeedsTheDefaultAndTheLastFolderEachTimeTheyChange) {
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("brivel-seeds-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch / "a");
  std::filesystem::create_directories(scratch / "b");
  const auto first = (scratch / "a").string();
  const auto second = (scratch / "b").string();
  preferences_ = std::make_shared<runtime::Preferences>(scratch / "preferences.json");

  // No sessions anywhere: the default folder alone is listed, and only once.
  auto window = makeWindow();
  EXPECT_EQ(workspaces_, std::vector<std::string>{home_});
  EXPECT_EQ(window->welcomeWorkspaceSeedKey(), home_);
  ASSERT_EQ(window->welcomeView()->rows().size(), 1u);

  // Another window went to a session in a folder: it is listed here at once.
  preferences_->setString("welcome.lastActiveWorkspace", first);
  window->refreshWelcomeSelection();
  EXPECT_EQ(window->welcomeWorkspaceSeedKey(), home_ + "|" + first);
  EXPECT_EQ(workspaces_, (std::vector<std::string>{home_, first}));
  EXPECT_EQ(window->welcomeView()->rows().size(), 2u);

  // The user removes a seeded folder: it stays away until the seeds change again.
  workspaces_ = {first};
  window->refreshWorkspaces();
  EXPECT_EQ(workspaces_, std::vector<std::string>{first});
  preferences_->setString("welcome.lastActiveWorkspace", second);
  window->refreshWelcomeSelection();
  EXPECT_EQ(workspaces_, (std::vector<std::string>{first, home_, second}));

  // A last folder that is gone is not seeded; the default still is.
  std::filesystem::remove_all(second);
  workspaces_.clear();
  window->refreshWelcomeSelection();
  EXPECT_EQ(workspaces_, std::vector<std::string>{home_});
  std::filesystem::remove_all(scratch);
}

TEST_F(MainWindowTest, OpenFolderAddsOnceAndPicksIt) {
  workspaces_ = {"/work/a", home_};
  auto window = makeWindow();
  auto* welcome = window->welcomeView();

  chosenFolder_.reset();  // the user cancels
  QTest::mouseClick(welcome->openFolderRow(), Qt::LeftButton);
  EXPECT_EQ(welcome->rows().size(), 2u);
  EXPECT_EQ(window->welcomeSelectedCwd(), std::nullopt);

  chosenFolder_ = "/work/new";
  QTest::mouseClick(welcome->openFolderRow(), Qt::LeftButton);
  ASSERT_EQ(welcome->rows().size(), 3u);
  EXPECT_EQ(welcome->rows()[2]->cwd(), "/work/new");
  EXPECT_EQ(selectedRows(*welcome), std::vector<std::string>{"/work/new"});

  chosenFolder_ = "/work/a";
  QTest::mouseClick(welcome->openFolderRow(), Qt::LeftButton);
  EXPECT_EQ(welcome->rows().size(), 3u);
  EXPECT_EQ(selectedRows(*welcome), std::vector<std::string>{"/work/a"});
}

TEST_F(MainWindowTest, TheSideSheetIsBuiltWhenAnArtifactIsFirstPresented) {
  auto window = makeWindow(AppDestination::session("s-1"));
  EXPECT_EQ(window->sideSheet(), nullptr);
  EXPECT_EQ(countOf<ArtifactSideSheet>(*window), 0);

  window->presentArtifact({"tool-1", "bash", std::nullopt, "ok", chat::ChatArtifactStyle::text});
  QCoreApplication::processEvents();
  auto* slide = window->splitContainer()->slide();
  slide->setCurrentTime(slide->duration());
  auto* sheet = window->sideSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->titleLabel()->fullText(), "bash");
  EXPECT_EQ(sheet->textView()->toPlainText(), "ok");
  EXPECT_GE(sheet->width(), 360);

  // Closed and opened again, with another artifact: the same sheet shows it.
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  window->presentArtifact({"tool-2", "edit", std::nullopt, "+a", chat::ChatArtifactStyle::diff});
  EXPECT_EQ(window->sideSheet(), sheet);
  EXPECT_EQ(countOf<ArtifactSideSheet>(*window), 1);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->titleLabel()->fullText(), "edit");
  EXPECT_EQ(sheet->textView()->toPlainText(), "+a");
}

TEST_F(MainWindowTest, ArtifactSheetOpensBesideTheTranscriptAndClosesWithTheSession) {
  auto window = makeWindow(AppDestination::session("s-1"));
  const chat::ChatArtifact artifact{"tool-1", "bash", std::nullopt, "+ok", chat::ChatArtifactStyle::diff};
  window->presentArtifact(artifact);
  QCoreApplication::processEvents();
  auto* slide = window->splitContainer()->slide();
  slide->setCurrentTime(slide->duration());
  EXPECT_TRUE(window->sideSheet()->isVisible());
  EXPECT_EQ(window->presentedArtifact(), artifact);
  EXPECT_EQ(window->detailArea()->minimumWidth(), 500 + 440);
  EXPECT_GE(window->sideSheet()->width(), 360);
  // The whole sheet is inside the window.
  EXPECT_LE(window->sideSheet()->mapTo(window.get(), QPoint(window->sideSheet()->width(), 0)).x(),
            window->width());

  // The same session again keeps it; another session closes it.
  window->showDestination(AppDestination::session("s-1"));
  EXPECT_TRUE(window->presentedArtifact());
  window->showDestination(AppDestination::session("s-2"));
  EXPECT_FALSE(window->presentedArtifact());
  EXPECT_FALSE(window->sideSheet()->isVisible());
  EXPECT_EQ(window->detailArea()->minimumWidth(), 500);

  window->presentArtifact(artifact);
  QTest::mouseClick(window->sideSheet()->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(window->presentedArtifact());
}

}  // namespace
}  // namespace brivel::app
