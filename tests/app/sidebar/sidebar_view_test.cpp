/*
 * Drives a real sidebar with mouse, keys and menu items, and checks the model's rows, the stored
 * sessions and the window's destination. Sessions are added before show(), which loads the store
 * and builds the sidebar; one added later needs a reload. A test that sets the destination itself
 * calls refresh() to move the highlight, while a click goes through the fixture's navigate, which
 * does both. Session writes come back through a main queue that the test drains, so a check of a
 * stored row follows a waitFor, or a drain where nothing should have been written.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "agent/harness/agent_harness.hpp"
#include "app/core/shown_title.hpp"
#include "app/core/workspace_display_name.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/sidebar/account_footer.hpp"
#include "app/sidebar/long_text_field.hpp"
#include "app/sidebar/new_session_row.hpp"
#include "app/sidebar/sidebar_dialog.hpp"
#include "app/sidebar/sidebar_row_delegate.hpp"
#include "app/sidebar/sidebar_test_support.hpp"
#include "app_runtime/sessions/session.hpp"

namespace brivel::app {
namespace {

using RowKind = SidebarRow::Kind;
using sidebar_testing::SidebarFixture;

/// Triggers the menu item whose text is `text`; false without one.
bool trigger(QMenu* menu, const QString& text) {
  // A row without a context menu gives a null one. It counts as a missing item, so the caller's
  // ASSERT_TRUE fails instead of the test crashing.
  if (menu == nullptr) return false;
  for (auto* action : menu->actions()) {
    if (action->text() == text) {
      // Returns straight after the trigger, so one item runs at most and the list of actions is
      // not read again after a handler that may have changed it.
      action->trigger();
      return true;
    }
  }
  return false;
}

// The order of the menu is kept, since callers compare whole lists or pick an item by its
// position.
QStringList itemTexts(QMenu* menu) {
  QStringList texts;
  for (auto* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

// Looks a session up in the store by its id, where the fixture's rowOf gives the index of a
// sidebar row by its text. Archived and deleted sessions are found as well, as they stay among the
// store's rows with a flag. The result is a copy, so a caller asks again to see a later write, and
// callers that dereference it at once rely on the id being there.
std::optional<runtime::SessionInfo> rowOf(const runtime::SessionStore& store, const std::string& id) {
  for (const auto& row : store.sessions().value()) {
    if (row.sessionId == id) return row;
  }
  return std::nullopt;
}

// The 25 sessions in "web" are 1 to 25 minutes old and the one at home is 500, so recency alone
// would put "web" on top. Home comes first because it is the default workspace.
TEST(SidebarView, DefaultWorkspaceFirstSectionsCollapseAndPage) {
  SidebarFixture fixture;
  for (int index = 0; index < 25; ++index) {
    fixture.addSession("/a/web", "web " + std::to_string(index), index + 1);
  }
  fixture.addSession(fixture.home, "at home", 500);
  fixture.store->addWorkspace(fixture.home);
  fixture.show();

  const auto& rows = fixture.sidebar->model().rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].kind, RowKind::workspaceHeader);
  EXPECT_EQ(rows[0].text, "Home");
  EXPECT_TRUE(rows[0].isDefaultWorkspace);
  EXPECT_EQ(fixture.texts()[1], "at home");
  // Row 0 is the header "Home", row 1 its one session, and row 2 the next header.
  EXPECT_EQ(fixture.rowOf("web"), 2);

  // Paging: 10, then 20, then all 25 with "Show less", then one page again.
  const struct {
    const char* control;
    int sessionRows;
    const char* next;
  } steps[] = {{"Show 10 more", 20, "Show 5 more"},
               {"Show 5 more", 25, "Show less"},
               {"Show less", 10, "Show 10 more"}};
  // Counts the sessions alone: headers and paging controls have other kinds, and the session at
  // home has another folder.
  const auto webRows = [&] {
    int count = 0;
    for (const auto& row : fixture.sidebar->model().rows()) {
      count += row.kind == RowKind::session && row.cwd == "/a/web" ? 1 : 0;
    }
    return count;
  };
  EXPECT_EQ(webRows(), 10);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.control);
    // Looked up anew in each step, because the control changes both its text and its place as the
    // page grows.
    const int control = fixture.rowOf(step.control);
    ASSERT_GE(control, 0);
    fixture.click(control);
    EXPECT_EQ(webRows(), step.sessionRows);
    EXPECT_GE(fixture.rowOf(step.next), 0);
  }

  // A click on the header collapses the folder, and the choice outlives the sidebar.
  fixture.click(fixture.rowOf("web"));
  EXPECT_EQ(webRows(), 0);
  EXPECT_LT(fixture.rowOf("Show 10 more"), 0);
  // A second Preferences object reads the file itself, which shows that the choice was written out
  // and not just kept in the memory of the first.
  EXPECT_EQ(runtime::Preferences(fixture.preferences->file()).string("sidebar.workspace./a/web.expanded"),
            "false");
  // The click on the header changed the folder and did not navigate.
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  // show() replaces the sidebar with a new one over the same preferences, so the collapsed state
  // can only come from what was stored.
  fixture.show();
  EXPECT_EQ(webRows(), 0);
  EXPECT_EQ(fixture.texts()[1], "at home");
}

TEST(SidebarView, SelectionFollowsTheWindowBothWays) {
  SidebarFixture fixture;
  const auto first = fixture.addSession("/a/web", "First", 1);
  const auto second = fixture.addSession("/a/web", "Second", 2);
  fixture.show();
  // Collects the highlighted rows in a list instead of stopping at the first, so that two
  // highlights at once would fail the comparisons.
  const auto activeTexts = [&] {
    std::vector<std::string> active;
    for (const auto& row : fixture.sidebar->model().rows()) {
      if (row.isActive) active.push_back(row.text);
    }
    return active;
  };
  EXPECT_TRUE(activeTexts().empty());

  // No refresh is needed after this click: the sidebar calls the fixture's navigate, which stores
  // the destination and refreshes.
  fixture.click(fixture.rowOf("Second"));
  EXPECT_EQ(fixture.destination, AppDestination::session(second));
  EXPECT_EQ(activeTexts(), std::vector<std::string>{"Second"});

  // A move made elsewhere moves the highlight once the window says so.
  fixture.destination = AppDestination::session(first);
  fixture.sidebar->refresh();
  EXPECT_EQ(activeTexts(), std::vector<std::string>{"First"});

  // "New Session" and Ctrl+N go to the welcome screen and leave the session's run alone.
  auto live = fixture.store->session(first, [&](const std::string& cwd) {
    return fixture.session.bindings(cwd);
  });
  QTest::mouseClick(fixture.sidebar->newSessionRow(), Qt::LeftButton);
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  EXPECT_TRUE(activeTexts().empty());
  // Both the store's row and the sidebar's copy of it have to say that the session still runs
  // after the window has left it.
  EXPECT_TRUE(rowOf(*fixture.store, first)->running);
  EXPECT_TRUE(fixture.sidebar->model().row(fixture.rowOf("First")).session->running);
  // The window was on the welcome screen already, so it is moved to a session first; otherwise the
  // check after Ctrl+N would pass without the shortcut doing anything.
  fixture.destination = AppDestination::session(second);
  // Qt gives a window's shortcuts their keys while that window is the active one.
  fixture.sidebar->activateWindow();
  QTest::keyClick(fixture.sidebar.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  fixture.store->stopAllLiveSessions();
  // The stop ends later, on the queue. Waiting for it keeps the run from outlasting the fixture.
  fixture.waitFor([&] { return !live->isStarted().value(); }, "the stop");
}

// The first session has "login" in its folder and not in its title, so it is a hit through the
// folder. The last one matches by its title but is archived, which is why the count is 3 and not
// 4.
TEST(SidebarView, SearchFiltersAtEveryKeystroke) {
  SidebarFixture fixture;
  fixture.addSession("/a/login-service", "Page", 3);
  fixture.addSession("/a/web", "Login Page Redesign", 1);
  fixture.addSession("/a/web", "Login", 2);
  fixture.addSession("/a/web", "Login archived", 4, false, true);
  fixture.show();

  const auto results = [&] {
    // Reads the stored session's title, because the text of a result row is the name of its
    // folder.
    std::vector<std::string> hits;
    for (const auto& row : fixture.sidebar->model().rows()) {
      if (row.kind == RowKind::result) hits.push_back(row.session->displayTitle());
    }
    return hits;
  };
  // The keys add up to "l", "login", "login p" and "login pagex". At "login p" the session "Page"
  // stays a hit, with "login" in its folder and "p" in its title, so the words are matched
  // separately. "Login" in "web" has no "p" and drops out. The expected order is also that of the
  // ages: 1, 2 and 3 minutes.
  const struct {
    QString keys;
    const char* header;
    std::vector<std::string> hits;
  } steps[] = {
      {"l", "Results (3)", {"Login Page Redesign", "Login", "Page"}},
      {"ogin", "Results (3)", {"Login Page Redesign", "Login", "Page"}},
      {" p", "Results (2)", {"Login Page Redesign", "Page"}},
      {"agex", "Results (0)", {}},
  };
  fixture.sidebar->searchField()->setFocus();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.header);
    QTest::keyClicks(fixture.sidebar->searchField(), step.keys);
    EXPECT_EQ(fixture.texts().front(), step.header);
    EXPECT_EQ(results(), step.hits);
  }
  // With no hits the header stays in row 0, and the row below it says that there are none.
  EXPECT_EQ(fixture.sidebar->model().row(1).kind, RowKind::noResults);

  // Back to a match, and a click on it opens it; white space alone gives the workspaces back.
  QTest::keyClick(fixture.sidebar->searchField(), Qt::Key_Backspace);
  // The query is now "login page". A result's text is its folder's name, and the one hit in "web"
  // is "Login Page Redesign".
  const int hit = fixture.rowOf("web");
  ASSERT_GE(hit, 0);
  fixture.click(hit);
  EXPECT_EQ(fixture.destination,
            AppDestination::session(fixture.sidebar->model().row(hit).session->sessionId));
  // setText replaces the query in one go, where the typed steps above added to it.
  fixture.sidebar->searchField()->setText("  \t ");
  EXPECT_EQ(fixture.sidebar->model().row(0).kind, RowKind::workspaceHeader);
}

// The ways a text gets into a line field.
enum class Way { typing, paste, drop, setText, undo, cut };

// Names a way for the traces. The rename test also puts the name at the start of the texts it
// types. The switch has no default, so a compiler that warns about unhandled enumerators points
// here when a way is added.
const char* nameOf(Way way) {
  switch (way) {
    case Way::typing:
      return "typing";
    case Way::paste:
      return "paste";
    case Way::drop:
      return "drop";
    case Way::setText:
      return "setText";
    case Way::undo:
      return "undo";
    case Way::cut:
      return "cut";
  }
  return "";
}

// Kept by hand: a new way is not tested until it is listed here too.
constexpr Way kWays[] = {Way::typing, Way::paste, Way::drop, Way::setText, Way::undo, Way::cut};

// Puts `text` into the empty `field` as a person (or the app, with setText) does.
void enter(LongTextField& field, const QString& text, Way way) {
  // The field has to be empty on entry. Most ways insert at the caret, and the cut way removes the
  // first three characters of whatever the field holds.
  field.setFocus();
  // Goes through the clipboard and Ctrl+V, so the field's own paste runs. It overwrites the
  // application's clipboard.
  const auto paste = [&field](const QString& pasted) {
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
  };
  switch (way) {
    case Way::typing:
      // Key by key, with the text each key gives: QTest's own typing knows only ASCII keys.
      for (const auto character : text) {
        // The loop gives one UTF-16 unit at a time. That is enough for "é", while a character
        // beyond the basic plane, such as an emoji, would arrive as two halves.
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
      }
      return;
    case Way::paste:
      paste(text);
      return;
    case Way::drop: {
      // The drag events below hold a pointer to this data and do not own it, so it has to live
      // until the last of them has been sent.
      QMimeData data;
      data.setText(text);
      const auto at = QRectF(field.rect()).center();
      // Enter, move and drop come in the order of a real drag, sent straight to the field. A QDrag
      // would run a loop of its own and need a real pointer.
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&field, &enter);
      QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&field, &move);
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&field, &drop);
      return;
    }
    case Way::setText:
      field.setText(text);
      return;
    case Way::undo:
      // Replaced by a typed letter, then brought back.
      paste(text);
      QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(&field, "x");
      // One undo has to take back both the typed letter and the removal of the text it replaced,
      // including the part the field does not show.
      QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
      return;
    case Way::cut:
      // The three extra characters matter near the limit: 255 characters go in as 258, past the
      // 256 the field shows, and fit again once the cut has removed "zz ". The text left behind
      // must then have no trace of the mark.
      paste("zz " + text);
      field.setSelection(0, 3);
      QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
      return;
  }
}

// Numbered words ("café0 café1 …"), `characters` long: each start of them is a query that
// only a title holding that much of them matches.
QString numberedWords(qsizetype characters) {
  QString words;
  // Adds whole words until there are enough characters and then trims, so the last word may be
  // cut: 8 characters give "café0 ca". Asking for 0 gives an empty text.
  for (int word = 0; words.size() < characters; ++word) words += QString("café%1 ").arg(word);
  return words.left(characters);
}

// Lengths about the 256 characters the field shows and the 1,024 a search reads.
constexpr qsizetype kQueryLengths[] = {255, 256, 257, 299, 404, 1023, 1024, 1025, 2000};

// A query longer than the field shows (a title copied from Rename) is searched whole, to the
// characters a search reads, however it got into the field.
TEST(SidebarView, ASearchReadsTheWholeQueryHoweverItGotIn) {
  // Longer than the longest query, so that left(length) really gives the length asked for.
  const auto words = numberedWords(2100);
  SidebarFixture fixture;
  // As much of the words as a search reads: a longer title is searched with a "…" at its end.
  const auto whole = fixture.addSession(
      "/a/web", words.left(ShownTitle::kMaxSearchedCharacters).toStdString(), 1);
  // The query's start alone: a search that read only what the field shows would find it too.
  fixture.addSession("/a/web", words.left(200).toStdString(), 2);
  // Both titles start with the same 200 characters. The shortest query has 255, more than the
  // second title holds, so that session is a hit only if the query was cut short.
  fixture.show();
  auto* search = fixture.sidebar->searchField();
  const auto results = [&] {
    std::vector<std::string> ids;
    for (const auto& row : fixture.sidebar->model().rows()) {
      if (row.kind == RowKind::result) ids.push_back(row.session->sessionId);
    }
    return ids;
  };
  for (const auto way : kWays) {
    for (const auto length : kQueryLengths) {
      SCOPED_TRACE(std::string(nameOf(way)) + " / " + std::to_string(length));
      // Empties the field for enter() and drops the query of the round before.
      search->setText({});
      const auto query = words.left(length);
      enter(*search, query, way);
      // The field keeps the whole text even where it shows a part of it and the search reads no
      // more than 1,024 characters. A query of 2,000 is thus still a hit, as its first 1,024 are
      // the whole first title.
      EXPECT_EQ(search->wholeText(), query);
      EXPECT_EQ(fixture.texts().front(), "Results (1)");
      // Compares ids, because the count alone would not tell which of the two sessions was found.
      EXPECT_EQ(results(), std::vector<std::string>{whole});
      if (way == Way::paste && length == 404 && !testing::screenshotFolder().isEmpty()) {
        testing::saveScreenshot(*fixture.sidebar, testing::screenshotFolder(), "search-long-paste");
      }
    }
  }
}

// Rename saves the whole text its field holds, however it got there.
TEST(SidebarView, ARenameSavesTheWholeTextHoweverItGotIn) {
  const auto words = numberedWords(2100);
  SidebarFixture fixture;
  // Follows the stored title from round to round, since the row has to be found by what it shows
  // at the time.
  std::string title = "Harbour";
  const auto id = fixture.addSession("/a/web", title, 1);
  fixture.show();
  for (const auto way : kWays) {
    for (const qsizetype length : {255, 257, 404, 1025, 2000}) {
      SCOPED_TRACE(std::string(nameOf(way)) + " / " + std::to_string(length));
      // The menu is a temporary that lives to the end of this statement, long enough for its
      // action to run. The dialog it opens stays after it.
      ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf(ShownTitle::of(title))).get(),
                          "Rename…"));
      auto* dialog = fixture.sidebar->openDialog();
      ASSERT_NE(dialog, nullptr);
      auto* field = dialog->field();
      field->setFocus();
      // The field opens with the stored title in it. Selecting everything and deleting has to
      // remove the part behind the mark as well, or it would turn up at the end of the next saved
      // title.
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(field, Qt::Key_Backspace);
      // The name in front makes even the shortest text longer than the field shows: "cut " and 255
      // characters are 259.
      const auto text = QString(nameOf(way)) + " " + words.left(length);
      enter(*field, text, way);
      QTest::keyClick(field, Qt::Key_Return);
      // A save trims the text, and a start of the numbered words can end in a space.
      const auto saved = text.trimmed().toStdString();
      // The write is reported through the main queue. The new text differs from the title stored
      // before it, so the wait can't be met by the old one.
      fixture.waitFor([&] { return rowOf(*fixture.store, id)->title == saved; }, "the new title");
      title = saved;
    }
  }
}

// A title shows without what draws nothing, and a query typed or pasted with it (a zero-width
// space copied along with a word) is read the same way, so both find what they show.
TEST(SidebarView, ASearchLeavesOutWhatDrawsNothingFromQueryAndTitle) {
  SidebarFixture fixture;
  fixture.addSession("/a/web", "Lo\u200Bgin page", 1);
  fixture.addSession("/a/web", "Login", 2);
  fixture.addSession("/a/web", "Logout", 3);
  fixture.show();
  // The code points are a zero-width space (200B), a word joiner (2060) and a soft hyphen (00AD).
  // A title with one inside and a title without are both hits for "login", whichever form the
  // query has. "Logout" stays apart, so leaving the marks out does not loosen the match.
  const struct {
    const char* query;
    const char* header;
  } steps[] = {
      {"lo\u200Bgin", "Results (2)"},
      {"\u2060login\u00AD", "Results (2)"},
      {"login", "Results (2)"},
      {"lo\u200Bgout", "Results (1)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.query);
    fixture.sidebar->searchField()->setText(QString::fromUtf8(step.query));
    EXPECT_EQ(fixture.texts().front(), step.header);
  }
  // A query of nothing that draws looks empty, and the workspaces show as for an empty one.
  fixture.sidebar->searchField()->setText(QString::fromUtf8("\u200B \u2060"));
  EXPECT_EQ(fixture.sidebar->model().row(0).kind, RowKind::workspaceHeader);
}

// A first prompt pasted as one long line makes such titles; rows, results and the rename field lay
// out a bounded piece of them.
TEST(SidebarView, HugeTitlesAreBoundedInRowsAndResults) {
  SidebarFixture fixture;
  // One letter under 100,000 marks counts as a single character to a reader. A bound on such
  // characters alone would let all 200,001 bytes through, which is why this title is tried beside
  // the plain one of over a million.
  std::string marks = "e";
  for (int i = 0; i < 100'000; ++i) marks += "\u0301";
  const std::string plain = "plain " + std::string(1 << 20, 'p');
  fixture.addSession("/a/web", marks, 1);
  fixture.addSession("/a/web", plain, 2);
  fixture.show();

  // Takes the shortened title a row carries. Headers and controls are left out, so one helper
  // serves both the list and the search results.
  const auto shownTitles = [&] {
    std::vector<std::string> titles;
    for (const auto& row : fixture.sidebar->model().rows()) {
      if (row.kind == RowKind::session || row.kind == RowKind::result) titles.push_back(row.title);
    }
    return titles;
  };
  const std::vector<std::string> expected{ShownTitle::of(marks), ShownTitle::of(plain)};
  EXPECT_EQ(shownTitles(), expected);
  // Checks the expected values themselves: if ShownTitle::of returned its input whole, the
  // comparison above would still hold. The sizes are in bytes.
  for (const auto& title : expected) EXPECT_LT(title.size(), 1024u);
  // Painting the widget makes the list lay out its rows. The picture is dropped; what counts is
  // that painting gets through.
  fixture.sidebar->grab();

  fixture.sidebar->searchField()->setText("plain");
  EXPECT_EQ(shownTitles(), std::vector<std::string>{ShownTitle::of(plain)});
  // Row 0 is the results header, so row 1 is the hit. Its session still holds the title whole; the
  // shortening is in the row alone.
  EXPECT_EQ(fixture.sidebar->model().rows()[1].session->title, plain);
  fixture.sidebar->grab();

  // The search hid the other session, and its row has to be back before its menu can be opened.
  fixture.sidebar->searchField()->clear();
  auto menu = fixture.sidebar->contextMenu(fixture.rowOf(ShownTitle::of(marks)));
  ASSERT_TRUE(trigger(menu.get(), "Rename…"));
  ASSERT_NE(fixture.sidebar->openDialog(), nullptr);
  EXPECT_EQ(fixture.sidebar->openDialog()->fieldText().toStdString(), marks)
      << "the field holds the stored title, not the row's shortened one";
}

// The rename fields hold the stored texts whole, and a Save that changed nothing writes nothing:
// a long title or name saved without an edit is not replaced with the row's shortened form.
TEST(SidebarView, SavingARenameWithoutAnEditKeepsALongTitleAndNameWhole) {
  SidebarFixture fixture;
  std::string title;
  // The words "word0 " to "word9 " have 6 characters and the other fifty have 7, so with "end" the
  // title is 60 + 350 + 3 = 413 long, past the limit the next check names.
  for (int word = 0; word < 60; ++word) title += "word" + std::to_string(word) + " ";
  title += "end";
  ASSERT_GT(title.size(), ShownTitle::kMaxCharacters);
  const auto id = fixture.addSession("/a/web", title, 1);
  const std::string name(300, 'n');
  // Stored before show(), so the sidebar comes up with the long name on the folder's header.
  fixture.preferences->setString(WorkspaceDisplayName::preferenceKey("/a/web"), name);
  fixture.show();

  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf(ShownTitle::of(title))).get(),
                      "Rename…"));
  auto* dialog = fixture.sidebar->openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fieldText().toStdString(), title);
  // A changed session is published to the subscribers, so a count of 0 means that no write reached
  // the store.
  int updates = 0;
  const auto token = fixture.store->sessions().subscribe([&](const auto&) { ++updates; });
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  // There is no event to wait for when nothing should happen. Draining runs whatever a wrong save
  // would have queued, so that it shows in the count.
  fixture.session.main.drain();
  fixture.store->sessions().unsubscribe(token);
  EXPECT_EQ(updates, 0) << "nothing was written";
  EXPECT_EQ(rowOf(*fixture.store, id)->title, title);

  // A header's text is the whole name, where a session's row is found by its shortened title.
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf(name)).get(), "Rename Workspace…"));
  dialog = fixture.sidebar->openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fieldText().toStdString(), name);
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(fixture.preferences->string(WorkspaceDisplayName::preferenceKey("/a/web")), name);
}

// A hostile stored title, a letter under 100,000 combining marks or a MiB of text, stays whole
// through the rename field, which lays out only a bounded piece of it: Save without an edit
// writes nothing, an edit keeps the rest, and replacing the whole replaces it all.
TEST(SidebarView, TheRenameFieldLaysOutABoundedPieceOfAHostileTitleAndKeepsTheRest) {
  std::string marks = "e";
  for (int i = 0; i < 100'000; ++i) marks += "\u0301";
  for (const auto& hostile : {marks, "plain " + std::string(1 << 20, 'p')}) {
    SCOPED_TRACE(hostile.size());
    // A fixture for each of the two titles, so the second starts from a store without the edits of
    // the first.
    SidebarFixture fixture;
    const auto id = fixture.addSession("/a/web", hostile, 1);
    fixture.show();
    std::string expected = hostile;
    int step = 0;
    // Opens the dialog on the session's row, edits its field with `keys` and saves.
    const auto rename = [&](const std::function<void(QLineEdit&)>& keys) {
      // A copy of the title as stored before the edit. It finds the row and later tells whether
      // the edit was meant to change anything.
      const auto before = rowOf(*fixture.store, id)->title;
      // An ASSERT inside the lambda leaves the lambda and not the test, so the renames after a
      // failed one still run.
      ASSERT_TRUE(before.has_value());
      ASSERT_TRUE(trigger(
          fixture.sidebar->contextMenu(fixture.rowOf(ShownTitle::of(*before))).get(), "Rename…"));
      auto* dialog = fixture.sidebar->openDialog();
      ASSERT_NE(dialog, nullptr);
      auto* field = dialog->field();
      EXPECT_LT(field->text().size(), 1024) << "the field lays out a bounded piece";
      keys(*field);
      // Checked again after the keys, because typing at either end could let the shown piece grow.
      EXPECT_LT(field->text().size(), 1024);
      if (!testing::screenshotFolder().isEmpty()) {
        testing::saveScreenshot(*dialog, testing::screenshotFolder(),
                                QString("rename-hostile-%1-%2").arg(hostile.size()).arg(++step));
      }
      int updates = 0;
      const auto token = fixture.store->sessions().subscribe([&](const auto&) { ++updates; });
      QTest::keyClick(field, Qt::Key_Return);
      // An edit with no net effect has no update to wait for, so the queue is drained and the
      // count must stay at 0. A real one is waited for by its update.
      if (before == expected) {
        fixture.session.main.drain();
        EXPECT_EQ(updates, 0) << "nothing was written";
      } else {
        fixture.waitFor([&] { return updates > 0; }, "the new title");
      }
      fixture.store->sessions().unsubscribe(token);
      EXPECT_EQ(rowOf(*fixture.store, id)->title, expected);
    };

    // The five renames run in order on one session, each starting from the title the last one
    // left. The lambda reads `expected` by reference, so it is set before the call it belongs to.
    rename([](QLineEdit&) {});
    rename([](QLineEdit& field) {
      QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(&field, "Short");
      // The undo brings back the whole title, hidden part included, so this save has to count as
      // one without an edit.
      QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    });
    expected = "New " + hostile;
    rename([](QLineEdit& field) {
      // Letters typed at the start push shown characters out past the limit. They have to join the
      // hidden part, not get lost.
      QTest::keyClick(&field, Qt::Key_Home);
      QTest::keyClicks(&field, "New ");
    });
    expected += " end";
    rename([](QLineEdit& field) {
      // The end of the field is behind the mark, so the typed text belongs after the hidden rest.
      // Put right after the shown characters, it would land in the middle of the title.
      QTest::keyClick(&field, Qt::Key_End);
      QTest::keyClicks(&field, " end");
    });
    expected = "Short";
    rename([](QLineEdit& field) {
      QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(&field, "Short");
    });
  }
}

// One session goes through the menu's actions in turn, and later steps rely on earlier ones: it is
// found as "New" after the rename. It is also the window's session, which shows which actions
// leave the window where it is.
TEST(SidebarView, RenamePinArchiveAndDeleteThroughTheRowMenu) {
  SidebarFixture fixture;
  const auto older = fixture.addSession("/a/web", "Older", 10);
  fixture.addSession("/a/web", "Newer", 1);
  fixture.show();
  fixture.destination = AppDestination::session(older);
  fixture.sidebar->refresh();

  auto menu = fixture.sidebar->contextMenu(fixture.rowOf("Older"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(itemTexts(menu.get()), (QStringList{"Open in New Window", "Rename…", "Pin", "Archive",
                                                 "Delete"}));
  ASSERT_TRUE(trigger(menu.get(), "Open in New Window"));
  // The request goes to the fixture's openWindow, which records it, and the window itself stays on
  // its session.
  EXPECT_EQ(fixture.openedWindows, std::vector<OpenWindowTarget>{OpenWindowTarget::session(older)});
  EXPECT_EQ(fixture.destination, AppDestination::session(older));

  // Rename: the field starts from the stored title and saves it trimmed; a blank one is ignored.
  for (const auto& [typed, stored] : {std::pair<QString, std::string>{"  New  ", "New"},
                                      std::pair<QString, std::string>{"   ", "New"}}) {
    // The second round starts from the "New" that the first one stored, so a blank text that was
    // saved after all would show as a lost title.
    SCOPED_TRACE(typed.toStdString());
    auto rename = fixture.sidebar->contextMenu(fixture.rowOf(rowOf(*fixture.store, older)->displayTitle()));
    ASSERT_TRUE(trigger(rename.get(), "Rename…"));
    auto* dialog = fixture.sidebar->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "Rename session");
    EXPECT_EQ(dialog->field()->text(), QString::fromStdString(rowOf(*fixture.store, older)->displayTitle()));
    dialog->field()->setText(typed);
    int updates = 0;
    const auto token = fixture.store->sessions().subscribe([&](const auto&) { ++updates; });
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    if (typed.trimmed().isEmpty()) {
      // A blank text is not saved, so there is no update to wait for.
      fixture.session.main.drain();
    } else {
      fixture.waitFor([&] { return updates > 0; }, "the new title");
    }
    fixture.store->sessions().unsubscribe(token);
    // The rename changed the session in place: the library still holds the two it began with.
    EXPECT_EQ(fixture.session.library->list({}).sessions.size(), 2U);
    EXPECT_EQ(rowOf(*fixture.store, older)->title, stored);
    EXPECT_GE(fixture.rowOf(stored), 0);
  }

  // Pin: the older session moves above the newer one.
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf("New")).get(), "Pin"));
  fixture.waitFor([&] { return rowOf(*fixture.store, older)->pinned; }, "the pin");
  // The renamed session is 10 minutes old and the other 1, so without the pin it would come
  // second.
  EXPECT_LT(fixture.rowOf("New"), fixture.rowOf("Newer"));
  // The third item is where "Pin" was; the same place now offers the reverse.
  EXPECT_EQ(itemTexts(fixture.sidebar->contextMenu(fixture.rowOf("New")).get())[2], "Unpin");

  // Archive the window's session: the window goes to the welcome screen and the row goes.
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf("New")).get(), "Archive"));
  // The window leaves at once, before the archive is stored, so this check needs no wait and the
  // next one does.
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  fixture.waitFor([&] { return rowOf(*fixture.store, older)->archived; }, "the archive");
  EXPECT_LT(fixture.rowOf("New"), 0);

  // Delete acts at once, without a question.
  const auto newer = fixture.sidebar->model().row(fixture.rowOf("Newer")).session->sessionId;
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf("Newer")).get(), "Delete"));
  EXPECT_EQ(fixture.sidebar->openDialog(), nullptr);
  // A deleted session keeps its row in the store with a flag set, which is why it can still be
  // looked up here, while the sidebar no longer lists it.
  fixture.waitFor([&] { return rowOf(*fixture.store, newer)->deleted; }, "the delete");
  EXPECT_LT(fixture.rowOf("Newer"), 0);
}

// The shortcuts take their session from the window's destination, not from a row in the list. This
// session has no title, so the question about it has to fall back on its id.
TEST(SidebarView, KeyboardActsOnTheWindowsSession) {
  SidebarFixture fixture;
  const auto id = fixture.addSession("/a/web", std::nullopt, 1);
  fixture.show();
  fixture.sidebar->activateWindow();
  // Without a session in the window the keys do nothing.
  QTest::keyClick(fixture.sidebar.get(), Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(fixture.sidebar->openDialog(), nullptr);

  fixture.destination = AppDestination::session(id);
  fixture.sidebar->refresh();
  QTest::keyClick(fixture.sidebar.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  fixture.waitFor([&] { return rowOf(*fixture.store, id)->pinned; }, "the pin");
  // Unlike a delete or an archive, a pin leaves the window on its session.
  EXPECT_EQ(fixture.destination, AppDestination::session(id));

  QTest::keyClick(fixture.sidebar.get(), Qt::Key_Backspace, Qt::ControlModifier);
  auto* dialog = fixture.sidebar->openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleLabel()->text(), "Delete this session?");
  // Without a title the message names the first 8 characters of the id and an ellipsis.
  EXPECT_EQ(dialog->messageLabel()->text().toStdString(),
            "\"" + id.substr(0, 8) + "\u2026\" can't be recovered after delete.");
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  // Runs whatever the cancelled dialog might have queued, so that a delete made in spite of the
  // cancel would be seen.
  fixture.session.main.drain();
  EXPECT_FALSE(rowOf(*fixture.store, id)->deleted);

  QTest::keyClick(fixture.sidebar.get(), Qt::Key_Backspace, Qt::ControlModifier);
  // The same key again, now confirmed: the key asks first, where the menu's "Delete" acts at once.
  QTest::mouseClick(fixture.sidebar->openDialog()->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  fixture.waitFor([&] { return rowOf(*fixture.store, id)->deleted; }, "the delete");

  // Archiving by key unarchives an archived session in the window and leaves it shown.
  const auto other = fixture.addSession("/a/web", "Other", 2, false, true);
  bool reloaded = false;
  // The session was added to the library after show(), and the store learns of it by reading the
  // library again.
  fixture.store->reload([&] { reloaded = true; });
  fixture.waitFor([&] { return reloaded; }, "the reload");
  fixture.destination = AppDestination::session(other);
  fixture.sidebar->refresh();
  QTest::keyClick(fixture.sidebar.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  fixture.waitFor([&] { return !rowOf(*fixture.store, other)->archived; }, "the unarchive");
  EXPECT_EQ(fixture.destination, AppDestination::session(other));
  // The same key once more takes the other direction: the session is no longer archived, so this
  // archives it and the window leaves.
  QTest::keyClick(fixture.sidebar.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  fixture.waitFor([&] { return rowOf(*fixture.store, other)->archived; }, "the archive");
}

// A workspace's name is a local preference and not part of a session, so the new header can be
// read right after the click, without a wait on the store.
TEST(SidebarView, WorkspaceMenuRenamesAndResets) {
  SidebarFixture fixture;
  fixture.addSession("/a/web", "One", 1);
  fixture.addSession(fixture.home, "Two", 2);
  fixture.show();
  // The default workspace has no menu, so it can't be renamed, archived or removed.
  EXPECT_FALSE(fixture.sidebar->contextMenu(fixture.rowOf("Home")));

  auto menu = fixture.sidebar->contextMenu(fixture.rowOf("web"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(itemTexts(menu.get()),
            (QStringList{"Rename Workspace…", "Archive Workspace", "Remove Workspace"}));
  // Each round starts from the name the last one left: "web", "Backend", "web", "Site" and "web"
  // again. Typing the folder's own name counts as having no name of one's own, so the menu then
  // offers no reset. A blank text clears the name, where a blank session title is ignored.
  const struct {
    QString typed;
    const char* shown;
    bool hasReset;
  } renames[] = {{"  Backend \n", "Backend", true}, {"web", "web", false}, {"Site", "Site", true},
                 {"   ", "web", false}};
  std::string shown = "web";
  for (const auto& rename : renames) {
    SCOPED_TRACE(rename.typed.toStdString());
    ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf(shown)).get(), "Rename Workspace…"));
    auto* dialog = fixture.sidebar->openDialog();
    ASSERT_NE(dialog, nullptr);
    // The field starts from the name on the header, be it the folder's or a chosen one.
    EXPECT_EQ(dialog->field()->text().toStdString(), shown);
    EXPECT_EQ(dialog->messageLabel()->text(),
              "Sets a local display name for this workspace. The folder path is unchanged.");
    dialog->field()->setText(rename.typed);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    shown = rename.shown;
    ASSERT_GE(fixture.rowOf(shown), 0);
    EXPECT_EQ(itemTexts(fixture.sidebar->contextMenu(fixture.rowOf(shown)).get()).contains("Reset Name"),
              rename.hasReset);
  }
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf("web")).get(), "Rename Workspace…"));
  fixture.sidebar->openDialog()->field()->setText("Named");
  QTest::mouseClick(fixture.sidebar->openDialog()->confirmButton(), Qt::LeftButton);
  // The menu's own way back to the folder's name, after the two through the rename field.
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf("Named")).get(), "Reset Name"));
  EXPECT_GE(fixture.rowOf("web"), 0);
  EXPECT_EQ(fixture.preferences->string(WorkspaceDisplayName::preferenceKey("/a/web")), "");
}

// The folder holds a plain, a pinned and an archived session, so archiving the workspace meets a
// session in each of these states. The other folder has to come out unchanged.
TEST(SidebarView, HeaderButtonAndArchiveWorkspace) {
  SidebarFixture fixture;
  const auto shown = fixture.addSession("/a/web", "Shown", 1);
  const auto pinned = fixture.addSession("/a/web", "Pinned", 2, true);
  const auto archived = fixture.addSession("/a/web", "Old", 3, false, true);
  fixture.addSession("/a/other", "Other", 4);
  fixture.store->addWorkspace("/a/web");
  fixture.show();
  fixture.destination = AppDestination::session(shown);
  fixture.sidebar->refresh();

  // The header's own new-session button: the folder becomes the next session's, and the
  // window goes to the welcome screen; the header stays expanded.
  const int header = fixture.rowOf("web");
  // The button is an area of the row and not a widget, so its place is worked out from the row's
  // rectangle with the delegate's own function. That rectangle is in the viewport's coordinates,
  // which is why the click goes to the viewport.
  const auto rect = fixture.sidebar->list()->visualRect(fixture.sidebar->model().index(header));
  const auto button = SidebarRowDelegate::newSessionButtonRect(rect);
  QTest::mouseClick(fixture.sidebar->list()->viewport(), Qt::LeftButton, {}, button.center());
  EXPECT_EQ(fixture.preferences->string("welcome.lastActiveWorkspace"), "/a/web");
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  // The button lies inside the header, and a click elsewhere on the header collapses the folder.
  // This shows that the click did not count as both.
  EXPECT_TRUE(fixture.sidebar->model().row(fixture.rowOf("web")).isExpanded);

  // The window shows one of the folder's sessions again, so archiving the folder has something to
  // leave.
  fixture.destination = AppDestination::session(pinned);
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf("web")).get(), "Archive Workspace"));
  EXPECT_EQ(fixture.destination, AppDestination::welcome());
  fixture.waitFor(
      [&] {
        // Waits for both, because they may be archived one after the other. The pin does not spare
        // a session.
        return rowOf(*fixture.store, shown)->archived && rowOf(*fixture.store, pinned)->archived;
      },
      "the archive");
  // Archiving a workspace is no toggle: a session that was archived before stays so.
  EXPECT_TRUE(rowOf(*fixture.store, archived)->archived);
  // The folder stays listed while it has rows, and shows none of them.
  EXPECT_EQ(fixture.texts(), (std::vector<std::string>{"web", "other", "Other"}));
}

// The removal of a folder with two sessions whose turns are streaming: the count names every
// session it takes, both runs have ended before the first file moves (whichever session the
// removal takes first), and every session ends in the trash whole.
TEST(SidebarView, RemovingAWorkspaceStopsItsRunBeforeMovingFiles) {
  // One stalled reply for each of the two turns, so both are still streaming when the removal
  // starts.
  SidebarFixture fixture(
      {runtime::session_testing::stalledReply(), runtime::session_testing::stalledReply()});
  const auto folder = fixture.session.workspace.string();
  // A real file in the folder, to show at the end that the removal takes the sessions and leaves
  // the user's files.
  std::filesystem::create_directories(fixture.session.workspace / "src");
  { std::ofstream(fixture.session.workspace / "src" / "main.c") << "int main;"; }
  const std::vector<std::string> running = {fixture.addSession(folder, "Running", 1),
                                            fixture.addSession(folder, "Running too", 2)};
  // These two are not listed in the sidebar, but the removal takes them too, and the question has
  // to count them.
  fixture.addSession(folder, "Archived one", 3, false, true);
  fixture.addSession(folder, "Archived two", 4, false, true);
  fixture.addSession("/a/other", "Elsewhere", 5);
  fixture.show();

  // Holding the sessions here keeps them readable after the store has let go of them. They are in
  // the same order as the ids in `running`.
  std::vector<std::shared_ptr<runtime::Session>> lives;
  for (const auto& id : running) {
    lives.push_back(fixture.store->session(
        id, [&](const std::string& cwd) { return fixture.session.bindings(cwd); }));
    fixture.session.start(*lives.back());
    // The session is started before it gets a message, and the wait makes sure its turn is under
    // way before the next one begins.
    lives.back()->send("busy");
    fixture.waitFor([&] { return lives.back()->isStreaming().value(); }, "the busy turn");
  }
  // Both requests have reached the server, so the removal meets two turns that are really in
  // flight.
  fixture.session.server.waitForRequests(2);
  fixture.destination = AppDestination::session(running[0]);
  fixture.sidebar->refresh();
  EXPECT_TRUE(fixture.sidebar->model().row(fixture.rowOf("Running")).session->running);

  // The paths are noted now, because the library stops listing these sessions once they are
  // removed.
  std::vector<std::filesystem::path> stored;
  for (const auto& metadata : fixture.session.library->list({}).sessions) {
    if (metadata.cwd == folder) stored.emplace_back(*metadata.filePath);
  }
  ASSERT_EQ(stored.size(), 4U);
  // Read when the first row leaves, which is when its folder has moved: a run has ended once
  // its session is no longer started and its harness has nothing running or waiting. (The
  // streaming flag is the view's, told later by the session's reader.)
  std::optional<bool> runsEndedAtFirstMove;
  const auto token = fixture.store->sessions().subscribe([&](const auto& rows) {
    // Five rows are the four of this folder and the one elsewhere, so any other number means that
    // a row has left. The optional counts as set even when it holds false, so the first answer
    // stays and later updates can't replace it.
    if (rows.size() == 5 || runsEndedAtFirstMove) return;
    runsEndedAtFirstMove = std::all_of(lives.begin(), lives.end(), [](const auto& live) {
      // A session without a harness counts as not ended, so a missing one fails the test instead
      // of passing unnoticed.
      const auto& harness = live->harness().value();
      return !live->isStarted().value() && harness && harness->operation().idle;
    });
  });

  // The header shows the last part of the folder's path, and the question uses the same name.
  const auto name = std::filesystem::path(folder).filename().string();
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(fixture.rowOf(name)).get(), "Remove Workspace"));
  auto* dialog = fixture.sidebar->openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleLabel()->text(), "Remove workspace?");
  EXPECT_EQ(dialog->messageLabel()->text().toStdString(),
            "This removes all 4 sessions in " + name +
                " (2 of them archived or deleted) from Brivel. Files in the folder will not be "
                "deleted.");
  // Opening the question changes nothing yet; the window leaves after the confirmation.
  EXPECT_EQ(fixture.destination, AppDestination::session(running[0]));
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  fixture.waitFor([&] { return fixture.store->sessions().value().size() == 1; }, "the removal");
  // Waited for on its own, since the window's move may come after the last row has gone.
  fixture.waitFor([&] { return fixture.destination == AppDestination::welcome(); }, "the leave");
  // The callback refers to local variables of this test, so it is taken off before they go.
  fixture.store->sessions().unsubscribe(token);
  fixture.session.main.drain();

  // An optional that was never set is unequal to one holding true, so this also fails if no update
  // with fewer rows came.
  EXPECT_EQ(runsEndedAtFirstMove, std::optional(true));
  for (std::size_t index = 0; index < lives.size(); ++index) {
    EXPECT_FALSE(lives[index]->isStarted().value());
    // The store has dropped the sessions from its live ones, and has not just stopped them.
    EXPECT_FALSE(fixture.store->liveSession(running[index]));
  }
  for (const auto& path : stored) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The session in the other folder is the one the library still lists.
  EXPECT_EQ(fixture.session.library->list({}).sessions.size(), 1U);
  EXPECT_TRUE(std::filesystem::exists(fixture.session.workspace / "src" / "main.c"));
  EXPECT_EQ(fixture.texts(), (std::vector<std::string>{"other", "Elsewhere"}));
  EXPECT_FALSE(fixture.store->error().value());
}

// The title and the folder both contain tags. Those in the folder have no closing form, as a slash
// would split the path.
TEST(SidebarView, MarkupInDataShowsAsItsCharacters) {
  SidebarFixture fixture;
  const std::string markup = "<b>x</b><img src=y>";
  const auto id = fixture.addSession("/a/<i>web<br>", markup, 1);
  fixture.show();
  const int row = fixture.rowOf(markup);
  ASSERT_GE(row, 0);
  EXPECT_EQ(fixture.sidebar->model().data(fixture.sidebar->model().index(row), Qt::DisplayRole),
            QString::fromStdString(markup));
  // The session is the folder's first row, so the header is right above it. Qt can read a tooltip
  // as rich text, so the path is escaped there, while the display text in the list stays as it is.
  const auto tooltip =
      fixture.sidebar->model().data(fixture.sidebar->model().index(row - 1), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tooltip.contains("/a/&lt;i&gt;web&lt;br&gt;")) << tooltip.toStdString();

  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(row).get(), "Rename…"));
  auto* rename = fixture.sidebar->openDialog();
  EXPECT_EQ(rename->field()->text().toStdString(), markup);
  rename->reject();
  fixture.destination = AppDestination::session(id);
  fixture.sidebar->refresh();
  QTest::keyClick(fixture.sidebar.get(), Qt::Key_Backspace, Qt::ControlModifier);
  auto* dialog = fixture.sidebar->openDialog();
  ASSERT_NE(dialog, nullptr);
  for (auto* label : dialog->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    // A QLabel guesses the format of its text by default and would render these tags, so each
    // label in the dialog has to be set to plain text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(dialog->messageLabel()->text().toStdString(),
            "\"" + markup + "\" can't be recovered after delete.");
  // The folder's name reaches a dialog by another way, through the question about removing the
  // workspace.
  ASSERT_TRUE(trigger(fixture.sidebar->contextMenu(row - 1).get(), "Remove Workspace"));
  EXPECT_TRUE(fixture.sidebar->openDialog()->messageLabel()->text().contains("<i>web<br>"));
  EXPECT_EQ(fixture.sidebar->openDialog()->messageLabel()->textFormat(), Qt::PlainText);
}

TEST(SidebarView, EmptyStateAndFooter) {
  SidebarFixture fixture;
  fixture.show();
  // With no sessions and no workspaces the list is not empty: it has one row that says so.
  ASSERT_EQ(fixture.sidebar->model().rowCount(), 1);
  EXPECT_EQ(fixture.sidebar->model().row(0).kind, RowKind::emptyState);
  auto* gear = fixture.sidebar->footer()->settingsButton();
  EXPECT_EQ(gear->toolTip(), "Settings");
  EXPECT_EQ(gear->size(), QSize(22, 22));
  QTest::mouseClick(gear, Qt::LeftButton);
  // A second click has to ask for the settings again, so the button keeps no state between clicks.
  QTest::mouseClick(gear, Qt::LeftButton);
  EXPECT_EQ(fixture.settingsOpened, 2);
  EXPECT_EQ(fixture.sidebar->newSessionRow()->text(), "New Session");
  EXPECT_EQ(fixture.sidebar->searchField()->placeholderText(), "Search sessions");
}

}  // namespace
}  // namespace brivel::app
