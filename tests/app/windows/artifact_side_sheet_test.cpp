#include "app/windows/artifact_side_sheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>

#include "app/windows/elided_label.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

using chat::ChatArtifact;
using chat::ChatArtifactStyle;

using testing::WithApplication;

class ArtifactSideSheetTest : private WithApplication, public ::testing::Test {
 protected:
  ArtifactSideSheetTest() {
    sheet_.resize(440, 300);
    sheet_.show();
  }

  static std::string longContent() {
    std::string content;
    for (int line = 0; line < 200; ++line) {
      content += "line " + std::to_string(line) + " " + std::string(120, 'x') + "\n";
    }
    return content;
  }

  ArtifactSideSheet sheet_;
};

TEST_F(ArtifactSideSheetTest, HeaderShowsBadgeAndOnlyAPresentSubtitle) {
  struct Case {
    ChatArtifactStyle style;
    std::optional<std::string> subtitle;
    const char* badge;
    bool showsSubtitle;
  };
  for (const auto& item : {Case{ChatArtifactStyle::text, std::nullopt, "OUTPUT", false},
                           Case{ChatArtifactStyle::diff, std::string(), "DIFF", false},
                           Case{ChatArtifactStyle::diff, std::string("12 lines"), "DIFF", true}}) {
    SCOPED_TRACE(item.badge);
    sheet_.setArtifact({"id", "Title", item.subtitle, "body", item.style});
    EXPECT_EQ(sheet_.badgeLabel()->text(), item.badge);
    EXPECT_EQ(sheet_.subtitleLabel()->isVisible(), item.showsSubtitle);
  }
  EXPECT_EQ(sheet_.subtitleLabel()->text(), "12 lines");
  EXPECT_GE(sheet_.minimumWidth(), 360);
}

// The text of each coloured run of the sheet's text, with its format.
struct ColouredRun {
  QString text;
  QTextCharFormat format;
};

std::vector<ColouredRun> colouredRuns(const QPlainTextEdit& view) {
  std::vector<ColouredRun> runs;
  for (auto block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
    for (const auto& range : block.layout()->formats()) {
      runs.push_back({block.text().mid(range.start, range.length), range.format});
    }
  }
  return runs;
}

TEST_F(ArtifactSideSheetTest, OnlyADiffIsColoured) {
  sheet_.setArtifact({"id", "t", std::nullopt, "+a\n-b\n...", ChatArtifactStyle::text});
  QCoreApplication::processEvents();
  EXPECT_TRUE(colouredRuns(*sheet_.textView()).empty());

  sheet_.setArtifact({"id", "t", std::nullopt, "+a\n-b\n c\n...", ChatArtifactStyle::diff});
  QCoreApplication::processEvents();
  const auto runs = colouredRuns(*sheet_.textView());
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0].text, "+a");
  EXPECT_EQ(runs[1].text, "-b");
  EXPECT_EQ(runs[2].text, "...");
  EXPECT_GT(runs[0].format.foreground().color().green(), runs[0].format.foreground().color().red());
  EXPECT_GT(runs[1].format.foreground().color().red(), runs[1].format.foreground().color().green());
  // The added line's background is its colour at 12 %, over its characters only.
  EXPECT_NEAR(runs[0].format.background().color().alphaF(), 0.12, 0.01);
  EXPECT_FALSE(runs[0].format.hasProperty(QTextFormat::FullWidthSelection));

  // Back to plain text, nothing stays coloured.
  sheet_.setArtifact({"id", "t", std::nullopt, "+a\n-b\n...", ChatArtifactStyle::text});
  QCoreApplication::processEvents();
  EXPECT_TRUE(colouredRuns(*sheet_.textView()).empty());
}

TEST_F(ArtifactSideSheetTest, CarriageReturnLineEndsColourEachLineOverItsOwnCharacters) {
  sheet_.setArtifact({"id", "t", std::nullopt,
                      "--- a\r\n+++ b\r\n@@ -1 +1 @@\r\n ctx\r\n-old \U0001F600\r\n+new\r\n...\r\n",
                      ChatArtifactStyle::diff});
  QCoreApplication::processEvents();
  const auto runs = colouredRuns(*sheet_.textView());
  ASSERT_EQ(runs.size(), 4U);
  EXPECT_EQ(runs[0].text, "--- a");
  EXPECT_EQ(runs[1].text, "+++ b");
  EXPECT_EQ(runs[2].text, QString::fromUtf8("-old \U0001F600"));
  EXPECT_EQ(runs[3].text, "+new");
}

TEST_F(ArtifactSideSheetTest, SameArtifactKeepsScrollAndChangedContentGoesBackToTheTop) {
  const ChatArtifact artifact{"tool-1", "out", std::nullopt, longContent(), ChatArtifactStyle::text};
  sheet_.setArtifact(artifact);
  QCoreApplication::processEvents();
  auto* vertical = sheet_.textView()->verticalScrollBar();
  auto* horizontal = sheet_.textView()->horizontalScrollBar();
  ASSERT_GT(vertical->maximum(), 0);
  ASSERT_GT(horizontal->maximum(), 0);  // lines never wrap
  vertical->setValue(vertical->maximum() / 2);
  horizontal->setValue(40);
  const int kept = vertical->value();

  sheet_.setArtifact(artifact);
  QCoreApplication::processEvents();
  EXPECT_EQ(vertical->value(), kept);
  EXPECT_EQ(horizontal->value(), 40);

  auto changed = artifact;
  changed.content = changed.content.appending("one more\n");
  sheet_.setArtifact(changed);
  QCoreApplication::processEvents();
  EXPECT_EQ(vertical->value(), 0);
  EXPECT_EQ(horizontal->value(), 0);
}

TEST_F(ArtifactSideSheetTest, CopyTakesOnlyTheContentAndCloseCallsBack) {
  sheet_.setArtifact({"id", "A title", std::string("sub"), "+raw\ncontent", ChatArtifactStyle::diff});
  QApplication::clipboard()->setText("before");
  QTest::mouseClick(sheet_.copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "+raw\ncontent");

  int closes = 0;
  sheet_.setOnClose([&closes] { ++closes; });
  QTest::mouseClick(sheet_.closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(sheet_.copyButton()->toolTip(), "Copy");
  EXPECT_EQ(sheet_.closeButton()->toolTip(), "Close");
}

// An output the GUI thread could spend seconds laying out (a letter under a run of joined jamo,
// a minified line) is shown within the transcript's bounds; Copy, and a copy of everything
// selected, still take the whole output.
TEST_F(ArtifactSideSheetTest, ShowsAHostileOutputWithinBoundsAndCopiesItWhole) {
  std::string jamoRun = "\u1100";
  while (jamoRun.size() < 60'000) jamoRun += "\u1161";
  const std::string content =
      "first line\n" + jamoRun + "\x01\n" + std::string(200'000, 'x') + "\nlast";
  sheet_.setArtifact({"id", "out", std::nullopt, content, ChatArtifactStyle::text});
  QCoreApplication::processEvents();
  auto* document = sheet_.textView()->document();
  EXPECT_EQ(document->blockCount(), 4);
  EXPECT_LE(document->characterCount(),
            2 * static_cast<int>(ArtifactDisplayText::maxLineBytes) + 100);
  EXPECT_EQ(document->firstBlock().text(), "first line");
  EXPECT_EQ(document->lastBlock().text(), "last");

  QApplication::clipboard()->setText("before");
  sheet_.textView()->setFocus();
  QTest::keyClick(sheet_.textView(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(sheet_.textView(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), content);
  QApplication::clipboard()->setText("before");
  QTest::mouseClick(sheet_.copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), content);
}

std::string repeatedText(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

// How many of the view's lines are laid out.
int laidOutLines(const QPlainTextEdit& view) {
  int count = 0;
  for (auto block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
    if (block.layout()->lineCount() > 0) ++count;
  }
  return count;
}

// A diff of about `bytes` whose lines of `lineBytes` take turns at being removed, added and kept,
// ended by "+last".
std::string diffOf(std::size_t bytes, std::size_t lineBytes) {
  std::string diff;
  for (int line = 0; diff.size() < bytes; ++line) {
    auto row = (line % 3 == 0 ? "-" : line % 3 == 1 ? "+" : " ") + std::to_string(line) + " value;";
    while (row.size() < lineBytes) row += " value = compute(row);";
    diff += row + "\n";
  }
  return diff + "+last";
}

// Every shape of output opens with its first lines on screen and only about a screen's lines
// laid out; the end key shows its last lines, laying out about a screen more, and Copy, and a
// copy of everything selected, take the output itself.
TEST_F(ArtifactSideSheetTest, OpensEveryShapeOfOutputWithinBounds) {
  constexpr std::size_t mebibyte = 1024 * 1024;
  // The sheet shows about 16 lines.
  constexpr int kLaidOutBound = 120;
  const struct {
    const char* name;
    std::string content;
    ChatArtifactStyle style;
    QString start;
    QString last;
    // Whether it is shown in part, around a note of what is left out.
    bool isCut = true;
  } cases[] = {
      {"one 4 MiB line", repeatedText("var a=1;", 4 * mebibyte), ChatArtifactStyle::text,
       "var a=1;var", " more bytes)"},
      {"4 MiB of two-byte lines", repeatedText("y\n", 4 * mebibyte) + "n", ChatArtifactStyle::text,
       "y", "n"},
      {"20 MiB of lines ended by a carriage return",
       "begin\r" + repeatedText("42% [====>    ]\r", 20 * mebibyte) + "done",
       ChatArtifactStyle::text, "begin", "done"},
      {"a 2 MiB diff", diffOf(2 * mebibyte, 0), ChatArtifactStyle::diff, "-0 value;", "+last"},
      {"a 2 MiB diff of long lines", diffOf(2 * mebibyte, 9'000), ChatArtifactStyle::diff,
       "-0 value;", "+last", false},
      {"a 4 MiB run of one grapheme cluster", "\u1100" + repeatedText("\u1161", 4 * mebibyte),
       ChatArtifactStyle::text, QString::fromUtf8("\u1100\u1161\u1161"), " more bytes)"},
  };
  int opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet_.setArtifact({"tool-" + std::to_string(opened++), "out", std::nullopt, c.content, c.style});
    QCoreApplication::processEvents();
    auto* view = sheet_.textView();
    auto* document = view->document();
    EXPECT_LE(document->blockCount(), static_cast<int>(ArtifactDisplayText::maxShownLines) + 1);
    EXPECT_LE(document->characterCount(),
              static_cast<int>(ArtifactDisplayText::maxShownBytes +
                               2 * ArtifactDisplayText::maxShownLines + 100));
    // The top of the output on screen.
    EXPECT_TRUE(view->cursorForPosition({0, 0}).block().text().startsWith(c.start))
        << view->cursorForPosition({0, 0}).block().text().left(40).toStdString();
    EXPECT_LE(laidOutLines(*view), kLaidOutBound);
    // What is past the bounds is named, not dropped.
    if (c.isCut) {
      EXPECT_FALSE(document->find("left out").isNull() && document->find(" more bytes)").isNull());
    }

    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->textCursor().block().text().right(12), c.last.right(12));
    EXPECT_TRUE(view->viewport()->rect().intersects(view->cursorRect()));
    EXPECT_LE(laidOutLines(*view), kLaidOutBound);
    if (c.style == ChatArtifactStyle::diff) {
      // The last lines are coloured as they come on screen.
      EXPECT_FALSE(view->textCursor().block().layout()->formats().empty());
    }

    QApplication::clipboard()->setText("before");
    QTest::mouseClick(sheet_.copyButton(), Qt::LeftButton);
    EXPECT_TRUE(QApplication::clipboard()->text() == QString::fromUtf8(c.content));
    QApplication::clipboard()->setText("before");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == QString::fromUtf8(c.content));
  }
}

// A title of any length or shape is measured within bounds and drawn on one line, its start and
// end kept.
TEST_F(ArtifactSideSheetTest, BoundsTheTitleAndKeepsItOnOneLine) {
  std::string marks = "e";
  while (marks.size() < 200'000) marks += "\u0301";
  const struct {
    const char* name;
    std::string title;
    QString start;
    QString end;
  } cases[] = {
      {"combining marks", "read /tmp/" + marks + "/end", "read /tmp/e", "/end"},
      {"many lines", "read " + repeatedText("y\n", 4 * 1024 * 1024) + "end", "read y y", "y end"},
      {"a path with line breaks", "read /tmp/a\nb\r\nc\rd\u2028e", "read /tmp/a b c d e",
       "read /tmp/a b c d e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet_.setArtifact({"id", c.title, std::nullopt, "x", ChatArtifactStyle::text});
    QCoreApplication::processEvents();
    const auto shown = sheet_.titleLabel()->text();
    EXPECT_LE(shown.size(), ElidedLabel::maxShownUnits);
    EXPECT_TRUE(shown.startsWith(c.start)) << shown.left(40).toStdString();
    EXPECT_TRUE(shown.endsWith(c.end)) << shown.right(40).toStdString();
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028)}) {
      EXPECT_FALSE(shown.contains(lineBreak));
    }
  }
}

TEST_F(ArtifactSideSheetTest, LongTitleKeepsItsBeginningAndEnd) {
  const std::string title = "begin-" + std::string(300, 'm') + "-end";
  sheet_.setArtifact({"id", title, std::nullopt, "x", ChatArtifactStyle::text});
  QCoreApplication::processEvents();
  const auto shown = sheet_.titleLabel()->text();
  EXPECT_TRUE(shown.startsWith("begin-"));
  EXPECT_TRUE(shown.endsWith("-end"));
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

}  // namespace
}  // namespace brivel::app
