#include "app/windows/artifact_side_sheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <string>
#include <vector>

#include "app/platform/with_application.hpp"
#include "app/windows/elided_label.hpp"
#include "platform/emoji_clusters.hpp"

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
  // The emoji's place holds what the view lays out in its stead, as long.
  EXPECT_TRUE(runs[2].text.startsWith("-old "));
  EXPECT_EQ(runs[2].text.size(), QString::fromUtf8("-old \U0001F600").size());
  EXPECT_EQ(runs[3].text, "+new");
}

TEST_F(ArtifactSideSheetTest, SameArtifactKeepsScrollAndChangedContentGoesBackToTheTop) {
  const ChatArtifact artifact{"tool-1", "out", std::nullopt, longContent(), ChatArtifactStyle::text};
  sheet_.setArtifact(artifact);
  QCoreApplication::processEvents();
  auto* view = sheet_.textView();
  auto* vertical = view->verticalScrollBar();
  ASSERT_GT(vertical->maximum(), 0);
  // Lines wrap at the view's width.
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
  vertical->setValue(vertical->maximum() / 2);
  auto selection = view->textCursor();
  selection.setPosition(10);
  selection.setPosition(20, QTextCursor::KeepAnchor);
  view->setTextCursor(selection);
  vertical->setValue(vertical->maximum() / 2);
  const int kept = vertical->value();

  sheet_.setArtifact(artifact);
  QCoreApplication::processEvents();
  EXPECT_EQ(vertical->value(), kept);
  EXPECT_EQ(view->textCursor().selectedText().size(), 10);

  auto changed = artifact;
  changed.content = changed.content.appending("one more\n");
  sheet_.setArtifact(changed);
  QCoreApplication::processEvents();
  EXPECT_EQ(vertical->value(), 0);
  EXPECT_FALSE(view->textCursor().hasSelection());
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
  // The long lines in rows.
  EXPECT_GT(document->blockCount(), 4);
  constexpr auto rowsOfALine =
      ArtifactDisplayText::maxLineBytes / ArtifactDisplayText::maxRowColumns + 1;
  EXPECT_LE(document->blockCount(), 4 + 2 * static_cast<int>(rowsOfALine));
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
    // Its lines, and the rows of its long lines, of a hundred bytes or more each.
    EXPECT_LE(document->blockCount(), static_cast<int>(ArtifactDisplayText::maxShownLines +
                                                       ArtifactDisplayText::maxShownBytes / 100) +
                                          1);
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

// The colours of a diff follow the palette: the lines on screen take the new ones at the next
// paint, and lines coloured before, now off screen, keep none of the old ones. What the view
// shows is kept with nothing to undo: the line height given to each line is not held as a step.
TEST_F(ArtifactSideSheetTest, DiffColoursFollowThePaletteAndNothingIsKeptToUndo) {
  sheet_.setArtifact({"tool", "out", std::nullopt, diffOf(60'000, 80), ChatArtifactStyle::diff});
  QCoreApplication::processEvents();
  auto* view = sheet_.textView();
  EXPECT_FALSE(view->document()->isUndoAvailable());
  EXPECT_EQ(view->document()->availableUndoSteps(), 0);
  const auto firstBlock = view->document()->firstBlock();
  ASSERT_FALSE(firstBlock.layout()->formats().empty());
  const auto lightGreen = firstBlock.layout()->formats().front().format.foreground().color();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  QCoreApplication::processEvents();

  auto dark = sheet_.palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  sheet_.setPalette(dark);
  QCoreApplication::processEvents();
  (void)sheet_.grab();
  EXPECT_TRUE(firstBlock.layout()->formats().empty());
  const auto last = view->textCursor().block();
  ASSERT_EQ(last.text(), "+last");
  ASSERT_FALSE(last.layout()->formats().empty());
  const auto darkGreen = last.layout()->formats().front().format.foreground().color();
  EXPECT_NE(darkGreen, lightGreen);
  EXPECT_GT(darkGreen.green(), darkGreen.red());
  // Only what is about a screen is coloured.
  EXPECT_LE(colouredRuns(*view).size(), 40U);
  EXPECT_FALSE(view->document()->isUndoAvailable());
}

// Outputs of long lines, about 200 KB each, of every shape a line can take; each line starts
// with a letter, and each holds characters of its shape to its end.
struct LongLines {
  const char* name;
  std::string content;
  ChatArtifactStyle style = ChatArtifactStyle::text;
};

std::string linesOf(std::string_view piece, std::size_t lineBytes, std::size_t bytes,
                    std::string_view lineEnd = "\n") {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    auto row = "L" + std::to_string(line) + " ";
    while (row.size() < lineBytes) row += piece;
    text += row;
    text += lineEnd;
  }
  return text;
}

std::vector<LongLines> longLineShapes() {
  constexpr std::size_t kBytes = 200'000;
  return {
      {"emoji families", linesOf("\U0001F468\u200D\U0001F469\u200D\U0001F467 ", 9'000, kBytes)},
      {"single emoji", linesOf("\U0001F600 ", 9'000, kBytes)},
      {"emoji with skin tones and flags",
       linesOf("\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7", 9'000, kBytes)},
      {"both directions with numbers and brackets",
       linesOf("ab \u05D0\u05D1 12 (x) ", 9'000, kBytes)},
      {"Arabic strings in code",
       linesOf("x = \"\u0628\u062A\u062B \u062C\u062D\"; ", 9'000, kBytes)},
      {"ideographs", linesOf("\u4E2D\u6587\u5B57\u7B26", 9'000, kBytes)},
      {"combining-mark runs",
       linesOf("e\u0301\u0302\u0303\u0304 a" + repeatedText("\u0300", 60) + " ", 9'000, kBytes)},
      {"plain ASCII", linesOf("abcdefgh", 9'000, kBytes)},
      {"ASCII words", linesOf("word ", 9'000, kBytes)},
      {"one 4 MiB line", repeatedText("var a=1;", 4 * 1024 * 1024)},
      {"lines ended by a lone carriage return", linesOf("42% [====>    ] ", 9'000, kBytes, "\r")},
      {"a diff of long lines", diffOf(kBytes, 9'000), ChatArtifactStyle::diff},
      {"letters under runs of jamo",
       repeatedText("\u1100" + repeatedText("\u1161", 4'000) + "\n", kBytes)},
  };
}

// What the view has laid out: how many blocks, and the longest, in characters.
struct LaidOut {
  int blocks = 0;
  int longest = 0;
};

LaidOut laidOut(const QPlainTextEdit& view) {
  LaidOut result;
  for (auto block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
    if (block.layout()->lineCount() == 0) continue;
    ++result.blocks;
    result.longest = std::max(result.longest, static_cast<int>(block.length()));
  }
  return result;
}

// How many blocks keep their shaped glyphs between layouts, and whether the blocks on screen do:
// one that let them go would be shaped again at each paint, a colour emoji's image decoded again
// for its advance.
struct KeptShapes {
  int blocks = 0;
  bool onScreen = false;
};

KeptShapes keptShapes(const QPlainTextEdit& view) {
  KeptShapes result;
  for (auto block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
    if (block.layout()->cacheEnabled()) ++result.blocks;
  }
  const auto top = view.cursorForPosition({0, 0}).block();
  const auto bottom = view.cursorForPosition({0, view.viewport()->height() - 1}).block();
  result.onScreen = true;
  for (auto block = top; block.isValid() && block.blockNumber() <= bottom.blockNumber();
       block = block.next()) {
    result.onScreen = result.onScreen && block.layout()->cacheEnabled();
  }
  return result;
}

// Whether `character` starts no character of its own: it belongs to the one before.
bool continuesACharacter(QChar character) {
  return character.isLowSurrogate() || character.isMark() || character == QChar(0x200D);
}

// Whatever the shape of its lines, the sheet lays out about what a screen shows: a few blocks
// more than the lines on screen, none longer than a row, each row starting a character of its
// own, opening, paging down and wheeling, the blocks on screen keeping their shaped glyphs and
// no more than a screen's; selecting everything and Copy take the whole output.
TEST_F(ArtifactSideSheetTest, LaysOutAboutAScreenOfEveryShapeOfLongLines) {
  // A row and what may end it: a cluster and a note of what the line leaves out.
  constexpr auto kRowBound = static_cast<int>(ArtifactDisplayText::maxRowUnits) + 80;
  int opened = 0;
  for (const auto& shape : longLineShapes()) {
    SCOPED_TRACE(shape.name);
    sheet_.setArtifact(
        {"tool-" + std::to_string(opened++), "out", std::nullopt, shape.content, shape.style});
    QCoreApplication::processEvents();
    auto* view = sheet_.textView();
    // Each block on screen takes a line or more; the view lays out a block or two beside them.
    const int screenBlocks = view->viewport()->height() / view->fontMetrics().lineSpacing() + 4;
    const auto opening = laidOut(*view);
    EXPECT_GT(opening.blocks, 0);
    EXPECT_LE(opening.blocks, screenBlocks);
    EXPECT_LE(opening.longest, kRowBound);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    auto kept = keptShapes(*view);
    EXPECT_TRUE(kept.onScreen);
    EXPECT_LE(kept.blocks, screenBlocks);
    EXPECT_TRUE(view->cursorForPosition({0, 0}).block().text().startsWith("L0 ") ||
                !shape.content.starts_with("L0 "));

    view->setFocus();
    const auto firstOnScreen = [view] {
      return view->cursorForPosition({0, 0}).block().position();
    };
    QTest::keyClick(view, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    const auto afterPage = firstOnScreen();
    EXPECT_GT(afterPage, 0);
    auto scrolled = laidOut(*view);
    EXPECT_LE(scrolled.blocks, 2 * screenBlocks);
    EXPECT_LE(scrolled.longest, kRowBound);

    QWheelEvent wheel({20, 20}, view->viewport()->mapToGlobal(QPoint(20, 20)), {}, {0, -360},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCoreApplication::processEvents();
    EXPECT_GT(firstOnScreen(), afterPage);
    scrolled = laidOut(*view);
    EXPECT_LE(scrolled.blocks, 3 * screenBlocks);
    kept = keptShapes(*view);
    EXPECT_TRUE(kept.onScreen);
    EXPECT_LE(kept.blocks, screenBlocks);
    EXPECT_LE(scrolled.longest, kRowBound);
    for (auto block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
      if (block.layout()->lineCount() > 0 && !block.text().isEmpty()) {
        EXPECT_FALSE(continuesACharacter(block.text().front())) << block.blockNumber();
      }
    }

    QApplication::clipboard()->setText("before");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == QString::fromUtf8(shape.content));
  }
}

// The glyph runs of the blocks the view has laid out that are set in `family`.
int glyphRunsIn(const QPlainTextEdit& view, const QString& family) {
  int runs = 0;
  for (auto block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
    if (block.layout()->lineCount() == 0) continue;
    for (const auto& run : block.layout()->glyphRuns()) {
      if (run.rawFont().familyName() == family) ++runs;
    }
  }
  return runs;
}

// How many pixels of `image` are of a strong colour, as a colour emoji draws and no grey text.
int colouredPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.hsvSaturation() > 120 && pixel.value() > 80) ++count;
    }
  }
  return count;
}

// Every colour emoji cluster is drawn in colour, also those that a font of outlines holds
// (U+1F600 in DejaVu Sans), from a picture drawn once for each distinct cluster however many a
// screen shows, and scrolling draws none again; no line the view lays out shapes one in the
// colour emoji font, which decodes its image each time. The cursor steps over a cluster whole,
// and a selection over the emoji copies them byte for byte.
TEST_F(ArtifactSideSheetTest, DrawsEachDistinctColourEmojiOnceInColour) {
  const QString emojiFamily = QStringLiteral("Noto Color Emoji");
  const struct {
    const char* name;
    std::string piece;
    std::size_t distinct;
    // Whether its glyph is of strong colours: the family's is grey figures on a grey tile.
    bool coloured;
  } cases[] = {
      {"families", "\U0001F468\u200D\U0001F469\u200D\U0001F467 ", 1, false},
      {"a pictograph outlines also hold", "\U0001F600 ", 1, true},
      {"a skin tone and a flag", "\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7", 2, true},
      {"symbols shown as emoji", "\u2B50 \u2764\uFE0F ", 2, true},
      {"keycaps", "1\uFE0F\u20E3#\u20E3 ", 2, false},
  };
  int opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = linesOf(c.piece, 9'000, 60'000);
    const auto drawnBefore = sheet_.emojiPictures().drawn();
    sheet_.setArtifact({"emoji-" + std::to_string(opened++), "out", std::nullopt, content,
                        ChatArtifactStyle::text});
    QCoreApplication::processEvents();
    auto* view = sheet_.textView();
    const auto shot = view->viewport()->grab().toImage();
    if (c.coloured) EXPECT_GT(colouredPixels(shot), shot.width() * shot.height() / 20);
    EXPECT_EQ(sheet_.emojiPictures().drawn() - drawnBefore, c.distinct);
    EXPECT_EQ(glyphRunsIn(*view, emojiFamily), 0);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    view->viewport()->grab();
    EXPECT_EQ(sheet_.emojiPictures().drawn() - drawnBefore, c.distinct);
    EXPECT_EQ(glyphRunsIn(*view, emojiFamily), 0);

    // From the line's first cluster, past "L0 ", one step takes the emoji whole.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    for (int step = 0; step < 3; ++step) QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    const auto piece = QString::fromUtf8(c.piece);
    const auto first = platform::emojiClusters(piece.toStdU16String()).front();
    EXPECT_EQ(first.start, 0U);
    EXPECT_EQ(view->textCursor().position(), 3 + static_cast<int>(first.length));
    QApplication::clipboard()->setText("before");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == piece.left(static_cast<qsizetype>(first.length)));
  }
}

// A selection that runs from a long line's start over several of its rows copies that much of
// the line, with no break where the rows part; one over lines keeps their breaks.
TEST_F(ArtifactSideSheetTest, CopiesASelectionAcrossTheRowsOfALongLine) {
  for (const auto& piece : {std::string("\U0001F468\u200D\U0001F469\u200D\U0001F467 "),
                            std::string("ab \u05D0\u05D1 12 (x) ")}) {
    const auto content = linesOf(piece, 9'000, 30'000);
    sheet_.setArtifact({"tool-" + piece, "out", std::nullopt, content, ChatArtifactStyle::text});
    QCoreApplication::processEvents();
    auto* view = sheet_.textView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    for (int line = 0; line < 12; ++line) QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    QApplication::clipboard()->setText("before");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const auto copied = QApplication::clipboard()->text().toStdString();
    EXPECT_GT(copied.size(), ArtifactDisplayText::maxRowColumns);
    EXPECT_TRUE(content.starts_with(copied)) << copied.substr(0, 80);
    EXPECT_EQ(copied.find('\n'), std::string::npos);

    // Down to the third line's second row, and a copy keeps the breaks the lines end with.
    const auto third = view->document()->find(QStringLiteral("L2 "));
    ASSERT_FALSE(third.isNull());
    auto selection = view->textCursor();
    selection.setPosition(0);
    selection.setPosition(third.block().next().position() + 3, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const auto overLines = QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(content.starts_with(overLines));
    EXPECT_EQ(std::count(overLines.begin(), overLines.end(), '\n'), 2);
    EXPECT_GT(overLines.size(), content.find("L2 ") + 3);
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
