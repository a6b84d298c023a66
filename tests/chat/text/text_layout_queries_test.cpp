#include <gtest/gtest.h>

#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {
namespace {

class TextLayoutQueries : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  static TextLayout layoutOf(std::u16string characters, TextAttributes attributes = {.paragraphStyle = ChatTheme::Typography::body()}) {
    return TextLayout(std::make_shared<const AttributedString>(std::move(characters), attributes), 300);
  }
};

TEST_F(TextLayoutQueries, ALayoutWithoutLinesAnswersNothing) {
  const TextLayout layout;
  EXPECT_FALSE(layout.characterIndex({1, 1}));
  EXPECT_EQ(layout.selectionRange({0, 0}, {100, 100}), TextRange{});
  EXPECT_TRUE(layout.rects({0, 1}).empty());
}

TEST_F(TextLayoutQueries, ALineBoxOwnsItsTopEdgeButNotItsBottomEdge) {
  const auto layout = layoutOf(u"one\ntwo\n");
  ASSERT_EQ(layout.lines().size(), 2u);
  const auto& first = layout.lines()[0];
  EXPECT_EQ(layout.characterIndex({1, first.origin.y}), 0);
  // A gap of paragraph spacing follows the first line, so its bottom edge hits nothing.
  EXPECT_FALSE(layout.characterIndex({1, first.origin.y + first.height()}));
  const auto& last = layout.lines()[1];
  EXPECT_FALSE(layout.characterIndex({1, last.origin.y + last.height()}));
  EXPECT_EQ(layout.characterIndex({1000, last.origin.y + 1}), 7);
}

TEST_F(TextLayoutQueries, DragsSnapToLinesAndIgnoreTheirDirection) {
  const auto layout = layoutOf(u"one\ntwo\nthree");
  const int length = layout.attributedString().length();
  const PointF above{-10, -50};
  const PointF below{1000, 1000};
  EXPECT_EQ(layout.selectionRange(above, below), (TextRange{0, length}));
  EXPECT_EQ(layout.selectionRange(below, above), (TextRange{0, length}));
  const auto& first = layout.lines()[0];
  const auto& second = layout.lines()[1];
  // The end of one line and the start of the next are the same index.
  EXPECT_EQ(layout.selectionRange({1000, first.origin.y + 1}, {-5, second.origin.y + 1}), TextRange{});
  // A point in the gap belongs to the line whose middle is nearer; exactly half-way, the upper.
  const double gapMiddle = (first.origin.y + first.height() / 2 + second.origin.y + second.height() / 2) / 2;
  EXPECT_EQ(layout.selectionRange({-5, first.origin.y}, {1000, gapMiddle}), (TextRange{0, 4}));
}

TEST_F(TextLayoutQueries, RectsCoverWholeLineBoxesAndRejectRangesOutsideTheText) {
  const auto layout = layoutOf(u"one\ntwo\nthree");
  const int length = layout.attributedString().length();
  EXPECT_TRUE(layout.rects({0, length + 1}).empty());
  EXPECT_TRUE(layout.rects({-1, 2}).empty());
  const auto rects = layout.rects({0, length});
  ASSERT_EQ(rects.size(), 3u);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i].y, layout.lines()[i].origin.y);
    EXPECT_EQ(rects[i].height, layout.lines()[i].height());
  }
  // A range that only touches a line with its end gives nothing on that line.
  EXPECT_EQ(layout.rects({2, 2}).size(), 1u);
}

// Lines are looked up by search, so each line of a long text is checked where the search turns:
// its top edge, its bottom edge, the gap of paragraph spacing after it and that gap's middle.
TEST_F(TextLayoutQueries, EveryLineOfALongTextIsFoundAtItsEdgesAndNotInTheGapAfterIt) {
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += u"line\n";
  const auto layout = layoutOf(text);
  const auto& lines = layout.lines();
  ASSERT_EQ(lines.size(), 300u);
  const int length = layout.attributedString().length();
  const PointF end{1000, lines.back().origin.y + 1};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& line = lines[i];
    const double bottom = line.origin.y + line.height();
    EXPECT_EQ(layout.lineAt(line.origin.y), &line);
    EXPECT_EQ(layout.lineAt(bottom - 0.01), &line);
    EXPECT_EQ(layout.lineAt(bottom), nullptr);
    EXPECT_EQ(layout.characterIndex({1000, line.origin.y + 1}), line.range.end() - 1);
    const auto band = layout.linesBetween(line.origin.y + 1, bottom - 1);
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(&band.front(), &line);
    const auto rects = layout.rects({line.range.location, 2});
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects.front().y, line.origin.y);
    if (i + 1 == lines.size()) continue;
    const auto& next = lines[i + 1];
    // A drag snaps to the line whose middle is nearer.
    const double between =
        (line.origin.y + line.height() / 2 + next.origin.y + next.height() / 2) / 2;
    EXPECT_EQ(layout.selectionRange(end, {-5, between - 0.25}),
              (TextRange{line.range.location, length - line.range.location}));
    EXPECT_EQ(layout.selectionRange(end, {-5, between + 0.25}),
              (TextRange{next.range.location, length - next.range.location}));
  }
}

}  // namespace
}  // namespace brivel::chat
