// The sidebar's search and Rename fields show the start of a long text and a mark ("…") for the
// rest. A copy or a cut of a selection that holds the mark takes the rest with it.
#include "app/sidebar/long_text_field.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "app/core/shown_title.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

constexpr auto kShown = static_cast<qsizetype>(ShownTitle::kMaxCharacters);

QString longTitle() { return "Start " + QString(1000, u'a') + " tail"; }

TEST(LongTextField, CopyAndCutTakeTheRestBehindTheMark) {
  testing::ensureApplication();
  const auto whole = longTitle();
  const struct {
    const char* name;
    qsizetype from, to;
  } cases[] = {
      {"all", 0, kShown + 1},
      {"the mark only", kShown, kShown + 1},
      {"the start and the mark", 10, kShown + 1},
      {"the start only", 0, 5},
  };
  for (const bool isCut : {false, true}) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(isCut ? "cut / " : "copy / ") + row.name);
      LongTextField field(whole);
      field.show();
      field.setFocus();
      ASSERT_EQ(field.text().size(), kShown + 1);
      field.setSelection(static_cast<int>(row.from), static_cast<int>(row.to - row.from));
      QGuiApplication::clipboard()->clear();
      QTest::keyClick(&field, isCut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
      // The shown characters stand for themselves, the mark for the rest.
      const auto taken =
          row.to > kShown ? whole.mid(row.from) : whole.mid(row.from, row.to - row.from);
      EXPECT_EQ(QGuiApplication::clipboard()->text(), taken);
      if (!isCut) {
        EXPECT_EQ(field.wholeText(), whole);
        continue;
      }
      // What a cut leaves; an undo and a redo go between it and the whole text, and a paste
      // where it was gives the whole text back, bounded again.
      const auto left = whole.left(row.from) + (row.to > kShown ? QString() : whole.mid(row.to));
      EXPECT_EQ(field.wholeText(), left);
      QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(field.wholeText(), whole);
      QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      EXPECT_EQ(field.wholeText(), left);
      field.setCursorPosition(static_cast<int>(row.from));
      QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(field.wholeText(), whole);
      EXPECT_LE(field.text().size(), kShown + 1);
    }
  }
}

// Chooses the item `label` of the field's context menu; false without one.
bool chooseFromMenu(LongTextField& field, const char* label) {
  bool chosen = false;
  bool ran = false;
  QTimer::singleShot(0, &field, [&] {
    ran = true;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (auto* action : menu->actions()) {
      if (action->text().section(u'\t', 0, 0) != QString::fromUtf8(label)) continue;
      action->trigger();
      chosen = true;
    }
    menu->close();
  });
  const auto at = field.rect().center();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, field.mapToGlobal(at));
  QApplication::sendEvent(&field, &event);
  // The menu runs its own loop, in which the choice is made.
  while (!ran) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return chosen;
}

TEST(LongTextField, TheMenuCopyCutAndPasteKeepTheRestBehindTheMark) {
  testing::ensureApplication();
  const auto whole = longTitle();
  LongTextField field(whole);
  field.show();
  field.setSelection(10, static_cast<int>(kShown + 1 - 10));
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(chooseFromMenu(field, "&Copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), whole.mid(10));
  EXPECT_EQ(field.wholeText(), whole);

  ASSERT_TRUE(chooseFromMenu(field, "Cu&t"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), whole.mid(10));
  EXPECT_EQ(field.wholeText(), whole.left(10));

  // The menu's paste is bounded as a typed one is.
  ASSERT_TRUE(chooseFromMenu(field, "&Paste"));
  EXPECT_EQ(field.wholeText(), whole);
  EXPECT_LE(field.text().size(), kShown + 1);
}

// A press on a selection that holds the mark and a move, as a drag would start: the field
// starts none (it keeps the toolkit's default, without drags), so nothing carries "…" in place
// of the rest; the move only selects, and the whole text stays.
TEST(LongTextField, APressAndMoveOverTheMarkSelectsAndStartsNoDrag) {
  testing::ensureApplication();
  const auto whole = longTitle();
  LongTextField field(whole);
  field.resize(400, field.sizeHint().height());
  field.show();
  field.setFocus();
  field.setSelection(10, static_cast<int>(kShown + 1 - 10));
  // A point on the selection, which ends at the caret the field scrolled to.
  const int middle = field.height() / 2;
  int x = field.width() - 1;
  while (x > 0 && field.cursorPositionAt({x, middle}) >= kShown) --x;
  ASSERT_GT(field.cursorPositionAt({x, middle}), 10);
  const QPoint pressedAt(x, middle);
  QTest::mousePress(&field, Qt::LeftButton, {}, pressedAt);
  QTest::mouseMove(&field, pressedAt - QPoint(QApplication::startDragDistance() * 3, 0));
  EXPECT_EQ(field.findChild<QDrag*>(), nullptr);
  QTest::mouseRelease(&field, Qt::LeftButton, {},
                      pressedAt - QPoint(QApplication::startDragDistance() * 3, 0));
  EXPECT_EQ(field.findChild<QDrag*>(), nullptr);
  EXPECT_EQ(field.wholeText(), whole);
}

}  // namespace
}  // namespace brivel::app
