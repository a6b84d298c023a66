// Pictures of the sidebar for a person to look at, written only when BRIVEL_APP_SHOTS names a
// folder; nothing here compares pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <cstdlib>

#include "app/core/app_status.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/sidebar/sidebar_dialog.hpp"
#include "app/sidebar/sidebar_test_support.hpp"
#include "app/windows/main_window.hpp"

namespace brivel::app {
namespace {

using sidebar_testing::SidebarFixture;

// No workspace at all, at the sidebar's least width: the caption under "No sessions yet" wraps
// and shows whole.
TEST(SidebarScreenshots, EmptyAtItsLeastWidth) {
  // A run without the folder is reported as skipped, so it can't be taken for one that wrote
  // pictures.
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::namedPalettes()) {
    // The palette belongs to the whole application, so it is set before the fixture builds its
    // widgets, which then start out in this theme.
    QApplication::setPalette(theme.palette);
    SidebarFixture fixture;
    fixture.show(220, 400);
    testing::saveScreenshot(*fixture.sidebar, folder, QString("sidebar-empty-") + theme.name);
  }
  // The application outlives this test, and without this line a later one in the same process
  // would start in the last theme of the loop.
  QApplication::setPalette(testing::lightPalette());
}

// The pictures of one theme share a fixture and build on each other. The main window comes last,
// because it takes the sidebar out of the fixture.
TEST(SidebarScreenshots, WorkspacesSearchMenuAndDialogs) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    SidebarFixture fixture;
    const auto web = "/home/user/code/web-frontend";
    const auto api = "/home/user/code/billing-api-with-a-rather-long-folder-name";
    // Ages are in minutes: 3 is three minutes, 60 * 5 five hours, and 60 * 24 * 3 below three
    // days.
    fixture.addSession(fixture.home, "Plan the week", 3);
    fixture.addSession(fixture.home, "Notes from the standup", 60 * 5);
    const auto running = fixture.addSession(web, "Fix the login page redirect loop", 1);
    fixture.addSession(web, "Pinned: release checklist", 60 * 24 * 3, true);
    fixture.addSession(web, std::nullopt, 42);
    fixture.addSession(web, "<b>x</b><img src=y> markup stays text", 60 * 2);
    // Twelve sessions aged 5 to 49 days (5 + 11 * 4) bring this folder to 16, more than the ten
    // rows of a first page, so the picture has a paging control too.
    for (int index = 0; index < 12; ++index) {
      fixture.addSession(web, "Older experiment " + std::to_string(index), 60 * 24 * (5 + index * 4));
    }
    fixture.addSession(api, "Invoice totals are off by one cent when a discount applies twice", 90);
    fixture.addSession(api, "Archived", 100, false, true);
    // Hostile titles: a letter under a hundred thousand marks, a pasted megabyte, joined emoji.
    std::string marks = "Zalgo e";
    // The mark takes two bytes in UTF-8, so this title is about 200,000 bytes long and still a
    // single letter to a reader.
    for (int index = 0; index < 100'000; ++index) marks += "\u0301";
    fixture.addSession(api, marks, 95);
    fixture.addSession(api, "Pasted " + std::string(1 << 20, 'w'), 96);
    std::string family;
    for (int index = 0; index < 40; ++index) {
      family += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    }
    fixture.addSession(api, "Family " + family, 97);
    fixture.store->addWorkspace(fixture.home);
    fixture.show(280, 820);
    // Asking the store for the session with bindings makes it a live one, which is what marks its
    // row as running in the pictures.
    fixture.store->session(running, [&](const std::string& cwd) {
      return fixture.session.bindings(cwd);
    });
    fixture.destination = AppDestination::session(running);
    fixture.sidebar->refresh();
    const QString suffix = QString("-") + theme.name;
    testing::saveScreenshot(*fixture.sidebar, folder, "sidebar" + suffix);

    auto menu = fixture.sidebar->contextMenu(fixture.rowOf("Fix the login page redirect loop"));
    // popup() returns while the menu is open; exec() would block here until someone closed it.
    menu->popup(fixture.sidebar->mapToGlobal(QPoint(120, 200)));
    testing::saveScreenshot(*menu, folder, "sidebar-row-menu" + suffix);
    menu->close();

    const auto header =
        fixture.sidebar->contextMenu(fixture.rowOf("billing-api-with-a-rather-long-folder-name"));
    for (auto* action : header->actions()) {
      if (action->text() == "Remove Workspace") action->trigger();
    }
    if (auto* dialog = fixture.sidebar->openDialog()) {
      testing::saveScreenshot(*dialog, folder, "sidebar-remove-confirmation" + suffix);
      // Rejected, so the workspace is still listed in the search pictures and in the main window.
      dialog->reject();
    }

    fixture.sidebar->searchField()->setText("login");
    testing::saveScreenshot(*fixture.sidebar, folder, "sidebar-search" + suffix);
    fixture.sidebar->searchField()->setText("nothing like this");
    testing::saveScreenshot(*fixture.sidebar, folder, "sidebar-search-empty" + suffix);
    fixture.sidebar->searchField()->clear();

    AppStatus status;
    MainWindowServices services;
    // The window gets a pointer to the status, so the status is declared first and destroyed after
    // the window.
    services.status = &status;
    MainWindow window(std::move(services), AppDestination::welcome());
    window.resize(1000, 700);
    // From here on the fixture's sidebar pointer is null. Its helpers and its navigate callback go
    // through that pointer, so nothing below may use them.
    auto* sidebar = fixture.sidebar.release();
    window.setSidebar(sidebar);
    window.show();
    testing::saveScreenshot(window, folder, "main-window-with-sidebar" + suffix);
    // The live session is stopped and the queued work is run while the window and the store still
    // exist.
    fixture.store->stopAllLiveSessions();
    fixture.session.main.drain();
  }
}

}  // namespace
}  // namespace brivel::app
