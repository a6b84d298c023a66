/*
 * Lays out short attributed texts at fixed widths and checks what the layout reports: lines, size,
 * decorations, carets and glyph runs. Text metrics depend on the fonts installed, so many tests
 * build two layouts that differ in one respect, such as a paragraph style, a block mark or the
 * break character, and compare them instead of stating font heights. Fixed numbers stand where
 * they come from the styles or from placeholder metrics. The helpers that build attributes and
 * strings are shared, and the fixture sets up the Qt application before a test touches a font.
 */
#include "chat/text/text_layout.hpp"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <algorithm>
#include <cmath>

#include "chat/text/chat_theme.hpp"
#include "chat/text/markdown_table_layout.hpp"
#include "chat/text/paragraph_layout_cache.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

using DecorationKind = TextLayoutDecoration::Kind;

TextAttributes body() { return {.paragraphStyle = ChatTheme::Typography::body()}; }
// The codeBlockLine mark, not the code paragraph style, is what brings the room and the
// background; tests that need the style alone build attributes without the mark.
TextAttributes code() { return {.paragraphStyle = ChatTheme::Typography::code(), .codeBlockLine = true}; }

// Appends the parts in order to one string, so a part may end in the middle of a paragraph and a
// single paragraph can carry several attributes. The string is mutable only in here; callers get
// it as const.
std::shared_ptr<const AttributedString> text(std::initializer_list<std::pair<std::u16string, TextAttributes>> parts) {
  auto string = std::make_shared<AttributedString>();
  for (const auto& [characters, attributes] : parts) string->append(characters, attributes);
  return string;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  // Qt's font database needs a live application object, so this runs before each test body builds
  // its first layout.
  void SetUp() override { testing::ensureApplication(); }
};

TEST_F(TextLayoutTest, TheBodyFontResolvesToAnInstalledFamily) {
  const QFontInfo info(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  EXPECT_FALSE(info.family().isEmpty());
  const TextLayout layout(text({{u"hello\n", body()}}), 300);
  // The closing line feed belongs to the line it ends and opens no empty line after it. This and
  // the next check are ASSERTs because the lines below index into the results.
  ASSERT_EQ(layout.lines().size(), 1u);
  ASSERT_FALSE(layout.lines()[0].glyphRuns->empty());
  EXPECT_FALSE(layout.lines()[0].glyphRuns->front().font.family.empty());
  EXPECT_EQ(layout.lines()[0].glyphRuns->front().font.pixelSize, 14);
}

TEST_F(TextLayoutTest, NoWidthOrNoTextGivesAnEmptyLayout) {
  const struct {
    std::u16string characters;
    double width;
  } cases[] = {{u"hello", 0}, {u"hello", -20}, {u"", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const TextLayout layout(text({{c.characters, body()}}), c.width);
    // A negative width is clamped, so -20 is reported as 0, while the empty text keeps its 300. In
    // all three cases there are no lines and the size is zero.
    EXPECT_EQ(layout.width(), std::max(0.0, c.width));
    EXPECT_EQ(layout.size(), (SizeF{0, 0}));
    EXPECT_TRUE(layout.lines().empty());
    EXPECT_TRUE(layout.decorations().empty());
    EXPECT_EQ(layout.contentBounds(), (RectF{0, 0, 0, 0}));
  }
}

TEST_F(TextLayoutTest, LinesFollowTheLineHeightMultipleAndParagraphSpacing) {
  // Default attributes carry neither the line height multiple nor the paragraph spacing, which
  // makes this layout the baseline for the styled one.
  const TextLayout natural(text({{u"a\nb", {}}}), 300);
  const TextLayout styled(text({{u"a\nb", body()}}), 300);
  ASSERT_EQ(natural.lines().size(), 2u);
  ASSERT_EQ(styled.lines().size(), 2u);
  const auto& plainLine = natural.lines()[0];
  const auto& line = styled.lines()[0];
  EXPECT_NEAR(line.height(), plainLine.height() * 1.18, 1e-9);
  EXPECT_NEAR(styled.lines()[1].origin.y, line.height() + 8, 1e-9);
  // Spacing stands between the paragraphs and not after the last, and the height is rounded up.
  // With a natural line of 20, a styled line is 23.6, the second starts at 31.6 and the total of
  // 55.2 becomes 56.
  EXPECT_EQ(styled.size().height, std::ceil(2 * line.height() + 8));
  EXPECT_LE(styled.size().width, 300);
}

TEST_F(TextLayoutTest, LongTextWrapsWithinTheWidth) {
  // The 200 letters offer no space to break at, so the layout has to break inside the word to stay
  // within the column.
  const TextLayout layout(text({{std::u16string(200, u'x') + u" word word word", body()}}), 120);
  EXPECT_GT(layout.lines().size(), 3u);
  for (const auto& line : layout.lines()) EXPECT_LE(line.width, 120.5);
}

TEST_F(TextLayoutTest, CodeBlocksGetRoomAboveBelowAndAfter) {
  // Same style as code() but without the block mark, so any difference between the two layouts is
  // the room the mark adds.
  const TextAttributes unmarked{.paragraphStyle = ChatTheme::Typography::code()};
  const TextLayout plain(text({{u"intro\n", body()}, {u"one\ntwo\nthree\n", unmarked}, {u"outro\n", body()}}), 300);
  const TextLayout layout(text({{u"intro\n", body()}, {u"one\ntwo\nthree\n", code()}, {u"outro\n", body()}}), 300);
  ASSERT_EQ(layout.lines().size(), 5u);
  const auto& lines = layout.lines();
  EXPECT_EQ(lines[0].origin.y, plain.lines()[0].origin.y);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].origin.y, plain.lines()[i].origin.y + 8);
  // Of the 24, 8 lie above the block and 8 below it, both inside the background, and 8 more
  // separate the background from the text that follows. The block's own lines move only by the
  // first 8.
  EXPECT_EQ(lines[4].origin.y, plain.lines()[4].origin.y + 24);
  EXPECT_EQ(layout.size().height, plain.size().height + 24);
  ASSERT_EQ(layout.decorations().size(), 1u);
  EXPECT_EQ(layout.decorations()[0].kind, DecorationKind::codeBackground);
  const RectF background = layout.decorations()[0].rect;
  EXPECT_EQ(background.y, lines[1].origin.y - 8);
  EXPECT_NEAR(background.maxY(), lines[3].origin.y + lines[3].height() + 8, 1e-9);
  // The background spans the layout's width, not the width of the longest code line.
  EXPECT_EQ(background.width, 300);
}

TEST_F(TextLayoutTest, ACodeBlockThatEndsTheTextAddsSixteen) {
  const TextAttributes unmarked{.paragraphStyle = ChatTheme::Typography::code()};
  const TextLayout before(text({{u"one\ntwo\n", unmarked}}), 300);
  const TextLayout after(text({{u"one\ntwo\n", code()}}), 300);
  // Only the 8 above and the 8 below count here: the further 8 after a block are added only when
  // text follows it.
  EXPECT_EQ(after.size().height, before.size().height + 16);
  EXPECT_LE(after.decorations().at(0).rect.maxY(), after.size().height);
  EXPECT_EQ(after.decorations().at(0).rect.y, 0);
  EXPECT_EQ(after.lines()[0].origin.y, 8);
}

TEST_F(TextLayoutTest, RulesQuotesAndTablesBecomeDecorations) {
  auto table = std::make_shared<const MarkdownTableLayout>(
      250, 60, std::vector<double>{250}, std::vector<MarkdownTableAlignment>{MarkdownTableAlignment::left},
      std::nullopt, std::vector<MarkdownTableRowLayout>{}, RectF{0, 8, 250, 44},
      std::vector<std::vector<std::string>>{});
  TextAttributes rule{.horizontalRule = true, .placeholder = PlaceholderMetrics{12, 12, 0}};
  TextAttributes quote{.quoteRail = true};
  TextAttributes tableMark{.quoteRail = true, .markdownTable = table,
                           .placeholder = PlaceholderMetrics{60, 0, 250}};
  const TextLayout layout(text({{u"\uFFFC\n", rule}, {u"q1\nq2\n", quote}, {u"\uFFFC", tableMark}, {u"after\n", {}}}), 300);
  // The table's mark has no line feed after it, yet "after" stands on its own line: rule, q1, q2,
  // table and after make five.
  ASSERT_EQ(layout.lines().size(), 5u);
  const auto& decorations = layout.decorations();
  // The table's mark also carries quoteRail, but it adds no rail of its own and does not lengthen
  // the one beside q1 and q2, so there are three decorations and not four.
  ASSERT_EQ(decorations.size(), 3u);
  EXPECT_EQ(decorations[0].kind, DecorationKind::horizontalRule);
  EXPECT_EQ(layout.lines()[0].height(), 24);
  // The rule is a rect of no height across the full 300, although its placeholder has a width of
  // 0.
  EXPECT_EQ(decorations[0].rect, (RectF{0, 12, 300, 0}));
  EXPECT_EQ(decorations[1].kind, DecorationKind::quoteRail);
  EXPECT_EQ(decorations[1].rect.y, layout.lines()[1].origin.y);
  // Adjacent quoted lines share one rail, from the top of the first to the bottom of the last.
  EXPECT_EQ(decorations[1].rect.maxY(), layout.lines()[2].origin.y + layout.lines()[2].height());
  EXPECT_EQ(decorations[2].kind, DecorationKind::table);
  EXPECT_EQ(decorations[2].rect, (RectF{0, layout.lines()[3].origin.y, 250, 60}));
  EXPECT_EQ(layout.lines()[3].height(), 60);
}

TEST_F(TextLayoutTest, AnInlineCodeSpanOverTwoLinesGivesOneBackgroundPerLine) {
  TextAttributes span{.inlineCode = true};
  const TextLayout layout(text({{u"aaaa bbbb cccc dddd eeee ffff", span}}), 90);
  ASSERT_GE(layout.lines().size(), 2u);
  // Counts the backgrounds and also serves as the line index, so the nth background is checked
  // against the nth line; this relies on decorations coming in line order.
  std::size_t backgrounds = 0;
  for (const auto& decoration : layout.decorations()) {
    if (decoration.kind != DecorationKind::inlineCodeBackground) continue;
    const auto& line = layout.lines()[backgrounds];
    // Together with the next check this places the line's baseline, its top plus its ascent,
    // inside the box.
    EXPECT_LT(decoration.rect.y, line.origin.y + line.ascent);
    EXPECT_GT(decoration.rect.maxY(), line.origin.y + line.ascent);
    ++backgrounds;
  }
  EXPECT_EQ(backgrounds, layout.lines().size());
}

// A cluster without end (jamo that join into one syllable, consonants joined by viramas, a
// letter under marks or vowels that join it, emoji joined or modified without end) is cut into pieces the lines can break between: no line runs past the
// column, and every line has a caret per index.
TEST_F(TextLayoutTest, OverlongClustersBreakWithinTheColumn) {
  const auto repeated = [](std::u16string_view head, std::u16string_view piece, int count) {
    std::u16string characters(head);
    for (int i = 0; i < count; ++i) characters += piece;
    return characters;
  };
  // Each text is a head followed by one piece repeated, 2,002 to 3,001 UTF-16 units in all. The
  // emoji and the skin tone modifier take two units each, so a cut must not fall inside a pair.
  const std::u16string texts[] = {repeated(u"", u"\u1100", 3'000),
                                  repeated(u"", u"\u0915\u094D", 1'500),
                                  repeated(u"a", u"\u0301", 3'000),
                                  repeated(u"a", u"\u202E\u202C", 1'500),
                                  repeated(u"", u"\U0001F600\u200D", 1'000),
                                  repeated(u"\U0001F44D", u"\U0001F3FD", 1'000),
                                  repeated(u"\u0E01", u"\u0E33", 3'000),
                                  repeated(u"\u0E81", u"\u0EB3", 3'000),
                                  repeated(u"\uFF76", u"\uFF9E\uFF9F", 1'500)};
  for (const auto& characters : texts) {
    for (const double width : {700.0, 300.0}) {
      SCOPED_TRACE(::testing::Message() << "text of " << characters.size() << " units from "
                                        << static_cast<int>(characters[0]) << ", width " << width);
      const TextLayout layout(text({{characters, body()}}), width);
      ASSERT_FALSE(layout.lines().empty());
      for (const auto& line : layout.lines()) {
        // The line's own offset counts too, and there is no tolerance here, unlike the half unit
        // the plain wrapping test allows.
        EXPECT_LE(line.origin.x + line.width, width);
        // One caret before each unit and one after the last: a line of 3 units holds 4 offsets.
        EXPECT_EQ(line.caretOffsets->size(), static_cast<std::size_t>(line.range.length) + 1);
      }
      EXPECT_LE(layout.size().width, width);
    }
  }
}

// Terminal output ends its progress lines in a carriage return alone.
TEST_F(TextLayoutTest, ALoneCarriageReturnEndsALineAsALineFeedDoes) {
  // Both texts have the same number of units, so ranges can be compared line by line: "one" with
  // its break is 4 units either way.
  const TextLayout returns(text({{u"one\rtwo\rthree\r", body()}}), 300);
  const TextLayout feeds(text({{u"one\ntwo\nthree\n", body()}}), 300);
  ASSERT_EQ(returns.lines().size(), 3u);
  ASSERT_EQ(returns.lines().size(), feeds.lines().size());
  for (std::size_t i = 0; i < feeds.lines().size(); ++i) {
    EXPECT_EQ(returns.lines()[i].range, feeds.lines()[i].range);
    EXPECT_EQ(returns.lines()[i].origin, feeds.lines()[i].origin);
    EXPECT_EQ(returns.lines()[i].width, feeds.lines()[i].width);
  }
  EXPECT_EQ(returns.size(), feeds.size());
  // Before a line feed it is part of that line break: two lines, not three.
  EXPECT_EQ(TextLayout(text({{u"one\r\ntwo", body()}}), 300).lines().size(), 2u);
}

TEST_F(TextLayoutTest, EqualTextsAtOneWidthAreEqualLayouts) {
  const TextLayout a(text({{u"same", body()}}), 300);
  // The two strings are separate objects, so this equality goes by content and not by pointer.
  EXPECT_EQ(a, TextLayout(text({{u"same", body()}}), 300));
  // The requested width is part of a layout's identity, even where one short word would break the
  // same way at both.
  EXPECT_NE(a, TextLayout(text({{u"same", body()}}), 301));
}

// A paragraph the same as the one before it takes that one's glyphs and carets; one that differs
// only in its attributes does not. Either way the lines are those a layout of every paragraph
// on its own gives.
TEST_F(TextLayoutTest, RepeatedParagraphsShareTheLayoutOfTheFirst) {
  auto bold = body();
  bold.font = ChatTheme::Font::bodyEmphasized();
  // The parts do not end where the paragraphs do: the fourth paragraph is a body "b" closed by a
  // bold line feed, and the fifth is bold throughout. The last two repeat a paragraph with a tab
  // in it.
  const auto string = text({{u"a\nb\nb\nb", body()}, {u"\nb\n", bold}, {u"b\tc\nb\tc\n", body()}});
  const TextLayout layout(string, 300);
  ParagraphLayoutCache cache;
  const TextLayout apart(string, 300, &cache);
  const auto& lines = layout.lines();
  ASSERT_EQ(lines.size(), 7u);
  // Compares the pointers, so it holds only if both lines share one object; equal glyphs in two
  // objects would fail.
  EXPECT_EQ(lines[1].glyphRuns, lines[2].glyphRuns);
  EXPECT_EQ(lines[1].caretOffsets, lines[2].caretOffsets);
  EXPECT_NE(lines[3].glyphRuns, lines[4].glyphRuns);
  EXPECT_EQ(lines[5].glyphRuns, lines[6].glyphRuns);
  ASSERT_EQ(apart.lines().size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& wanted = apart.lines()[i];
    EXPECT_EQ(lines[i].range, wanted.range);
    EXPECT_EQ(lines[i].origin, wanted.origin);
    // Dereferenced on purpose: the two layouts may hold separate objects, so here the contents
    // have to match.
    EXPECT_EQ(*lines[i].caretOffsets, *wanted.caretOffsets);
    EXPECT_EQ(*lines[i].glyphRuns, *wanted.glyphRuns);
  }
  EXPECT_EQ(layout.size(), apart.size());
}

// Thaana, Arabic Extended-B and Kawi: no installed font has glyphs for them. For Thaana the engine
// falls back to a font without a name, which must not be asked for one: its glyphs become runs
// of an empty font key, which are drawn as boxes.
TEST_F(TextLayoutTest, TextNoInstalledFontCoversLaysOutWithUnnamedRuns) {
  const struct {
    std::u16string characters;
    bool unnamed;
  } cases[] = {{u"\u0780", true}, {u"a\u0870b", false}, {u"x \U00011F00\U00011F01 y", false}};
  for (const auto& [characters, unnamed] : cases) {
    SCOPED_TRACE(QString::fromStdU16String(characters).toStdString());
    const TextLayout layout(text({{characters, body()}}), 300);
    ASSERT_EQ(layout.lines().size(), 1u);
    // Characters without a glyph still take up room on the line.
    EXPECT_GT(layout.lines()[0].width, 0);
    const auto& runs = *layout.lines()[0].glyphRuns;
    // Only the first case demands a run with the empty key; for the others the test says nothing
    // about which font their runs name.
    if (unnamed) {
      EXPECT_TRUE(std::ranges::any_of(runs, [](const GlyphRun& run) { return run.font == FontKey{}; }));
    }
  }
}

}  // namespace
}  // namespace brivel::chat
