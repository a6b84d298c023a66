#include "app/windows/artifact_side_sheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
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

TEST_F(ArtifactSideSheetTest, OnlyADiffIsColoured) {
  sheet_.setArtifact({"id", "t", std::nullopt, "+a\n-b\n...", ChatArtifactStyle::text});
  EXPECT_TRUE(sheet_.textView()->extraSelections().isEmpty());

  sheet_.setArtifact({"id", "t", std::nullopt, "+a\n-b\n c\n...", ChatArtifactStyle::diff});
  const auto selections = sheet_.textView()->extraSelections();
  ASSERT_EQ(selections.size(), 3);
  EXPECT_EQ(selections[0].cursor.selectedText(), "+a");
  EXPECT_EQ(selections[1].cursor.selectedText(), "-b");
  EXPECT_EQ(selections[2].cursor.selectedText(), "...");
  EXPECT_GT(selections[0].format.foreground().color().green(),
            selections[0].format.foreground().color().red());
  EXPECT_GT(selections[1].format.foreground().color().red(),
            selections[1].format.foreground().color().green());
  // The added line's background is its colour at 12 %, over its characters only.
  EXPECT_NEAR(selections[0].format.background().color().alphaF(), 0.12, 0.01);
  EXPECT_FALSE(selections[0].format.hasProperty(QTextFormat::FullWidthSelection));
}

TEST_F(ArtifactSideSheetTest, CarriageReturnLineEndsColourEachLineOverItsOwnCharacters) {
  sheet_.setArtifact({"id", "t", std::nullopt,
                      "--- a\r\n+++ b\r\n@@ -1 +1 @@\r\n ctx\r\n-old \U0001F600\r\n+new\r\n...\r\n",
                      ChatArtifactStyle::diff});
  const auto selections = sheet_.textView()->extraSelections();
  ASSERT_EQ(selections.size(), 4);
  EXPECT_EQ(selections[0].cursor.selectedText(), "--- a");
  EXPECT_EQ(selections[1].cursor.selectedText(), "+++ b");
  EXPECT_EQ(selections[2].cursor.selectedText(), QString::fromUtf8("-old \U0001F600"));
  EXPECT_EQ(selections[3].cursor.selectedText(), "+new");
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
