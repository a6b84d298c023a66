// A long paste shows its start and a note standing for the rest. What leaves the composer as text
// (a copy, a cut, a drag) carries the rest in the note's place, so a cut and a paste give the
// whole text back, and the draft that is sent never holds a note's own words.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <memory>
#include <string>

#include "app/composer/composer_test_support.hpp"
#include "app/platform/screenshot_support.hpp"

namespace brivel::app {
namespace {

constexpr auto kNoteWords = "sent in full";

// 50,000 numbered lines: the composer shows the first 200.
QString longPaste() {
  QString text;
  for (int line = 1; line <= 50'000; ++line) {
    text += QStringLiteral("line %1 of the log\n").arg(line);
  }
  return text;
}

void paste(QWidget& field, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
}

void select(QPlainTextEdit& editor, int from, int to) {
  auto cursor = editor.textCursor();
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
}

// An editor holding "Look: ", a long paste and " end", with where its note stands.
struct NotedEditor {
  testing::ComposerHarness harness;
  ComposerTextEditor* editor = harness.omniBox->editor();
  QString pasted = longPaste();
  QString shown;
  int noteStart = 0;
  int noteEnd = 0;

  NotedEditor() {
    QTest::keyClicks(editor, "Look: ");
    paste(*editor, pasted);
    noteEnd = editor->textCursor().position();
    QTest::keyClicks(editor, " end");
    const auto plain = editor->toPlainText();
    noteStart = static_cast<int>(plain.lastIndexOf(u'[')) - 1;
    // The note's characters open with its direction isolate and a blank.
    while (noteStart > 0 && plain[noteStart - 1] == QChar(0x2066)) --noteStart;
    shown = pasted.left(noteStart - 6);
  }
  [[nodiscard]] std::string draft() const { return harness.state->draft().value(); }
  [[nodiscard]] QString whole() const { return "Look: " + pasted + " end"; }
};

TEST(ComposerNoteClipboard, SelectAllCutPasteAndReturnSendsTheWholePaste) {
  NotedEditor noted;
  auto* editor = noted.editor;
  ASSERT_TRUE(noted.pasted.startsWith(noted.shown));
  ASSERT_LT(editor->document()->blockCount(), 210);

  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(QGuiApplication::clipboard()->text() == noted.whole());
  EXPECT_EQ(noted.draft(), "");

  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  // Bounded again, with a note that holds the whole text.
  EXPECT_LT(editor->document()->blockCount(), 210);
  EXPECT_TRUE(editor->toPlainText().contains(QString::fromUtf8(kNoteWords)));
  EXPECT_TRUE(QString::fromStdString(noted.draft()) == noted.whole());
  EXPECT_EQ(noted.draft().find(kNoteWords), std::string::npos);
  const auto folder = testing::screenshotFolder();
  if (!folder.isEmpty()) {
    // The editor reports its height after a turn of the loop, and the layouts follow later.
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    testing::saveScreenshot(noted.harness.window, folder, "composer-cut-and-paste");
  }

  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(noted.harness.sent.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(noted.harness.sent.front()) == noted.whole().trimmed());
  EXPECT_EQ(noted.harness.sent.front().find(kNoteWords), std::string::npos);
}

// Copy and Cut take the whole text a selection stands for: a note it reaches into, whole, with
// the rest the note stands for. What a cut leaves, an undo, a redo and a paste at the same place
// each give the draft what it shows, never a note's words.
TEST(ComposerNoteClipboard, CopyAndCutTakeTheWholeTextTheSelectionStandsFor) {
  // Every editor below takes the same keys, so its note stands where this one's does.
  QString shown, rest;
  int noteStart = 0, noteEnd = 0, end = 0;
  {
    const NotedEditor sample;
    shown = sample.shown;
    rest = sample.pasted.mid(shown.size());
    noteStart = sample.noteStart;
    noteEnd = sample.noteEnd;
    end = sample.editor->document()->characterCount() - 1;
  }
  const struct {
    const char* name;
    int from, to;
    // What the selection stands for, and what a cut of it leaves.
    QString taken, left;
  } cases[] = {
      {"all", 0, end, "Look: " + shown + rest + " end", ""},
      {"the note only", noteStart, noteEnd, rest, "Look: " + shown + " end"},
      {"the start and part of the note", 0, noteStart + 5, "Look: " + shown + rest, " end"},
      {"text around the note", 2, noteEnd + 2, "ok: " + shown + rest + " e", "Lond"},
      {"part of the note and what follows", noteStart + 5, end, rest + " end", "Look: " + shown},
      {"the shown start only", 0, 4, "Look", ": " + shown + rest + " end"},
  };
  for (const bool isCut : {false, true}) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(isCut ? "cut / " : "copy / ") + row.name);
      NotedEditor noted;
      auto* editor = noted.editor;
      select(*editor, row.from, row.to);
      QGuiApplication::clipboard()->clear();
      QTest::keyClick(editor, isCut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
      EXPECT_TRUE(QGuiApplication::clipboard()->text() == row.taken)
          << QGuiApplication::clipboard()->text().size() << " units for " << row.taken.size();
      if (!isCut) {
        EXPECT_TRUE(QString::fromStdString(noted.draft()) == noted.whole());
        continue;
      }
      // The caret stands where the selection, widened to whole notes, began.
      const int cutAt = editor->textCursor().position();
      EXPECT_TRUE(QString::fromStdString(noted.draft()) == row.left) << noted.draft().size();
      EXPECT_EQ(noted.draft().find(kNoteWords), std::string::npos);
      QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_TRUE(QString::fromStdString(noted.draft()) == noted.whole());
      QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      EXPECT_TRUE(QString::fromStdString(noted.draft()) == row.left);
      select(*editor, cutAt, cutAt);
      QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
      EXPECT_TRUE(QString::fromStdString(noted.draft()) == noted.whole());
      EXPECT_EQ(noted.draft().find(kNoteWords), std::string::npos);
      EXPECT_LT(editor->document()->blockCount(), 420);
    }
  }
}

// The menu's Cut acts on the selection as it stands: one reaching into a note takes it whole, or
// the note's other part would still stand for the rest after the rest was cut.
TEST(ComposerNoteClipboard, TheMenuCutTakesANoteWhole) {
  NotedEditor noted;
  auto* editor = noted.editor;
  select(*editor, 0, noted.noteStart + 5);
  bool ran = false;
  bool chosen = false;
  QTimer::singleShot(0, editor, [&] {
    ran = true;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    if (auto* cut = menu->findChild<QAction*>(QStringLiteral("edit-cut"))) {
      cut->trigger();
      chosen = true;
    }
    menu->close();
  });
  const auto at = editor->cursorRect().center();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, editor->viewport()->mapToGlobal(at));
  QApplication::sendEvent(editor->viewport(), &event);
  // The menu may run its own loop or pop up and return at once.
  while (!ran) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(QGuiApplication::clipboard()->text() == "Look: " + noted.pasted);
  EXPECT_EQ(noted.draft(), " end");
}

// A drag takes its text from the selection as a copy does, and moves the selection as it stands
// when the press starts it; the drop is bounded again, after any note it lands in.
TEST(ComposerNoteClipboard, ADragCarriesAndMovesANoteWholeAndItsDropIsBounded) {
  NotedEditor noted;
  auto* editor = noted.editor;
  // The selection starts inside the note; the press is on " end", which shows.
  const auto end = editor->document()->characterCount() - 1;
  select(*editor, noted.noteStart + 5, end);
  auto onEnd = editor->textCursor();
  onEnd.setPosition(end - 2);
  QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, editor->cursorRect(onEnd).center());
  EXPECT_EQ(editor->textCursor().selectionStart(), noted.noteStart);
  EXPECT_EQ(editor->textCursor().selectionEnd(), end);
  QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, editor->cursorRect(onEnd).center());

  // A drop into another composer, inside its own note.
  testing::ComposerHarness target;
  auto* into = target.omniBox->editor();
  paste(*into, noted.pasted);
  const auto targetEnd = into->document()->characterCount() - 1;
  auto inNote = into->textCursor();
  inNote.setPosition(targetEnd - 8);
  const auto at = into->cursorRect(inNote).center();
  select(*noted.editor, 2, noted.noteEnd);
  QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
  QMimeData data;
  data.setText(QGuiApplication::clipboard()->text());
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(into->viewport(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(into->viewport(), &move);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(into->viewport(), &drop);
  EXPECT_TRUE(QString::fromStdString(target.state->draft().value()) ==
              noted.pasted + "ok: " + noted.pasted);
  EXPECT_LT(into->document()->blockCount(), 420);
}

}  // namespace
}  // namespace brivel::app
