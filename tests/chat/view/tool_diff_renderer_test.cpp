#include "chat/view/tool_diff_renderer.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/qt_font.hpp"

namespace brivel::chat {
namespace {

using Kind = EditDiffRow::Kind;

// Four rows of 16 points below 5 points of padding, 200 wide.
EditDiffContent fourRows() {
  EditDiffContent diff;
  diff.rows = {{Kind::added, "1", "added"},
               {Kind::removed, "2", "removed"},
               {Kind::context, "3", "context"},
               {Kind::skipped, std::nullopt, "..."}};
  diff.addedCount = 1;
  diff.removedCount = 1;
  diff.width = 200;
  diff.lineHeight = 16;
  diff.verticalPadding = 5;
  diff.height = 5 * 2 + 4 * 16;
  diff.lineNumberColumnWidth = 18;
  diff.gutterWidth = 8;
  return diff;
}

QImage render(const EditDiffContent& diff, double top, double bottom) {
  QImage image(240, static_cast<int>(diff.height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  ToolDiffRenderer(diff, ToolDiffRenderer::Palette::forAppearance(Appearance::light),
                   qtFont(ChatTheme::Font::toolDiff()))
      .draw(painter, top, bottom);
  return image;
}

TEST(ToolDiffRenderer, TintsChangedRowsAndMarksEveryRowAtItsEdge) {
  testing::ensureApplication();
  const auto diff = fourRows();
  const auto image = render(diff, 0, diff.height);
  const auto middle = [](int row) { return 5 + row * 16 + 8; };
  // The 2-point bar at the left edge: green, red, then a faint grey for unchanged rows.
  const QColor addedBar = image.pixelColor(1, middle(0));
  const QColor removedBar = image.pixelColor(1, middle(1));
  const QColor contextBar = image.pixelColor(1, middle(2));
  EXPECT_GT(addedBar.green(), addedBar.red() + 60);
  EXPECT_GT(removedBar.red(), removedBar.green() + 60);
  EXPECT_EQ(contextBar.red(), contextBar.green());
  EXPECT_LT(contextBar.red(), 255);
  EXPECT_EQ(image.pixelColor(2, middle(2)), QColor(Qt::white));
  // Changed rows are tinted across the whole width, and no further.
  const QColor addedBand = image.pixelColor(190, middle(0));
  EXPECT_GT(addedBand.green(), addedBand.red());
  EXPECT_EQ(image.pixelColor(210, middle(0)), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(190, middle(2)), QColor(Qt::white));
  // The padding above the first row stays untouched.
  EXPECT_EQ(image.pixelColor(1, 2), QColor(Qt::white));
}

TEST(ToolDiffRenderer, DrawsOnlyTheRowsThatMeetTheBand) {
  testing::ensureApplication();
  const auto diff = fourRows();
  // The third row lies from 37 to 53.
  const auto image = render(diff, 37, 53);
  EXPECT_EQ(image.pixelColor(1, 13), QColor(Qt::white));
  EXPECT_NE(image.pixelColor(1, 45), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(1, 61), QColor(Qt::white));
}

// A row's control characters (escapes and bells of captured output) draw nothing, where left
// to the engine the first would draw a fallback font's box.
TEST(ToolDiffRenderer, ControlCharactersInARowDrawNothing) {
  testing::ensureApplication();
  auto diff = fourRows();
  diff.rows = {{Kind::context, "1", "\x1B\x07\x08\x01\x1B\x7F"}, {Kind::context, "2", "xxxxxx"}};
  diff.height = 5 * 2 + 2 * 16;
  const auto image = render(diff, 0, diff.height);
  const auto inked = [&](int row) {
    for (int y = 5 + row * 16; y < 5 + (row + 1) * 16; ++y) {
      for (int x = static_cast<int>(diff.codeX()); x < image.width(); ++x) {
        if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(inked(0));
  EXPECT_TRUE(inked(1));
}

}  // namespace
}  // namespace brivel::chat
