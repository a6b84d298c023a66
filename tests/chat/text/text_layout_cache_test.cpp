#include "chat/text/text_layout_cache.hpp"

#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chat/text/chat_theme.hpp"
#include "chat/text/paragraph_layout_cache.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

class TextLayoutCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  static std::shared_ptr<const AttributedString> text(bool bold = false) {
    return std::make_shared<const AttributedString>(u"cached text\n",
                                                    TextAttributes{.font = {.bold = bold}});
  }
};

TEST_F(TextLayoutCacheTest, WidthsThatRoundAlikeShareOneLayoutAtTheRoundedWidth) {
  TextLayoutCache cache;
  const auto first = cache.get(text(), 300.2);
  const auto second = cache.get(text(), 299.6);
  EXPECT_EQ(cache.missCount(), 1u);
  EXPECT_EQ(first.width(), 300);
  EXPECT_EQ(second, first);
  const struct {
    double requested;
    double laidOut;
  } cases[] = {{300.5, 301}, {300.49, 300}, {12.5, 13}, {-0.4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(cache.get(text(), c.requested).width(), c.laidOut);
  }
}

TEST_F(TextLayoutCacheTest, DifferentWidthsOrAttributesAreDifferentEntries) {
  TextLayoutCache cache;
  (void)cache.get(text(), 300);
  (void)cache.get(text(), 301);
  (void)cache.get(text(true), 300);
  EXPECT_EQ(cache.missCount(), 3u);
}

TEST_F(TextLayoutCacheTest, CapacityIsAtLeastOneAndClearForgetsEverything) {
  EXPECT_EQ(TextLayoutCache(0).countLimit(), 1u);
  EXPECT_EQ(TextLayoutCache(-3).countLimit(), 1u);
  TextLayoutCache cache(1);
  (void)cache.get(text(), 300);
  (void)cache.get(text(true), 300);
  (void)cache.get(text(), 300);
  EXPECT_EQ(cache.missCount(), 3u);
  cache.clear();
  (void)cache.get(text(), 300);
  EXPECT_EQ(cache.missCount(), 4u);
}

// A streaming reply makes a new text of the whole reply per delta: the cache keeps texts up to
// its unit budget, oldest out first, and always the newest however long.
TEST_F(TextLayoutCacheTest, TextsBeyondTheUnitBudgetAreForgottenOldestFirst) {
  const auto of = [](std::size_t units, char16_t letter) {
    return std::make_shared<const AttributedString>(std::u16string(units - 1, letter) + u"\n",
                                                    TextAttributes{});
  };
  TextLayoutCache cache(512, 100);
  const auto first = of(40, u'a');
  const auto second = of(40, u'b');
  (void)cache.get(first, 300);
  (void)cache.get(second, 300);
  (void)cache.get(first, 300);
  EXPECT_EQ(cache.missCount(), 2u);
  const auto third = of(40, u'c');
  (void)cache.get(third, 300);  // 120 units: the least recently used, second, goes
  (void)cache.get(first, 300);
  EXPECT_EQ(cache.missCount(), 3u);
  (void)cache.get(second, 300);
  EXPECT_EQ(cache.missCount(), 4u);
  const auto huge = of(500, u'd');
  (void)cache.get(huge, 300);
  (void)cache.get(huge, 300);
  EXPECT_EQ(cache.missCount(), 5u);
  (void)cache.get(first, 300);
  EXPECT_EQ(cache.missCount(), 6u);
}

TEST_F(TextLayoutCacheTest, AGrowingTextLaysOutOnlyItsChangedParagraphs) {
  ParagraphLayoutCache paragraphs;
  auto growing = std::make_shared<AttributedString>();
  for (int i = 0; i < 20; ++i) growing->append(u"paragraph of streamed text\n", TextAttributes{.paragraphStyle = ChatTheme::Typography::body()});
  const TextLayout before(growing, 300, &paragraphs);
  EXPECT_EQ(paragraphs.missCount(), 1u);  // twenty equal paragraphs share one entry
  auto grown = std::make_shared<AttributedString>(*growing);
  grown->append(u"a new tail", TextAttributes{.paragraphStyle = ChatTheme::Typography::body()});
  const TextLayout after(grown, 300, &paragraphs);
  EXPECT_EQ(paragraphs.missCount(), 2u);
  EXPECT_EQ(after.lines().size(), before.lines().size() + 1);
  EXPECT_EQ(after.lines()[19], before.lines()[19]);
  const TextLayout uncached(grown, 300);
  EXPECT_EQ(uncached.lines(), after.lines());
  EXPECT_EQ(uncached.size(), after.size());
}

// Everything a layout holds: boxes, ranges, carets, glyphs, decorations and size.
void expectSameLayout(const TextLayout& actual, const TextLayout& expected) {
  ASSERT_EQ(actual.lines().size(), expected.lines().size());
  for (std::size_t i = 0; i < actual.lines().size(); ++i) {
    SCOPED_TRACE(i);
    const auto& line = actual.lines()[i];
    const auto& wanted = expected.lines()[i];
    EXPECT_EQ(line, wanted);
    EXPECT_EQ(line.range, wanted.range);
    EXPECT_EQ(line.ink, wanted.ink);
    EXPECT_EQ(*line.caretOffsets, *wanted.caretOffsets);
    EXPECT_EQ(*line.glyphRuns, *wanted.glyphRuns);
  }
  EXPECT_EQ(actual.decorations(), expected.decorations());
  EXPECT_EQ(actual.size(), expected.size());
}

// A reply streamed unit by unit through the cache, which takes over the paragraphs the previous
// state shares, lays out exactly as each state does on its own: across code blocks (their room
// moves later lines), a rule placeholder, inline code and spacing between paragraphs.
TEST_F(TextLayoutCacheTest, AGrowingTextTakesOverItsSharedParagraphsWithTheSameResult) {
  const auto body = ChatTheme::Typography::body();
  const TextAttributes prose{.paragraphStyle = body};
  const TextAttributes code{.font = {.monospaced = true}, .paragraphStyle = body, .codeBlockLine = true};
  const TextAttributes inlineCode{.font = {.monospaced = true}, .paragraphStyle = body, .inlineCode = true};
  const TextAttributes rule{.paragraphStyle = body,
                            .horizontalRule = true,
                            .placeholder = PlaceholderMetrics{4, 4, 200}};
  AttributedString whole(u"First paragraph with ", prose);
  whole.append(u"code()", inlineCode);
  whole.append(u" in it, long enough to wrap at the narrow width.\n", prose);
  whole.append(u"int a = 1;\nint b = 2;\n", code);
  whole.append(u"After the block.\n", prose);
  whole.append(u"\uFFFC", rule);
  whole.append(u"\nLast ", prose);
  whole.append(u"x", inlineCode);
  whole.append(u" words\n\nend", prose);
  for (const double width : {120.0, 600.0}) {
    TextLayoutCache cache;
    for (int length = 1; length <= whole.length(); ++length) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ", length " << length);
      const auto state = std::make_shared<const AttributedString>(whole.substring({0, length}));
      expectSameLayout(cache.get(state, width), TextLayout(state, width));
    }
  }
}

// Lines cover the text one after another, none starts inside a surrogate pair, and a line break
// ends the line it belongs to.
void expectWellFormedLines(const TextLayout& layout) {
  const auto& text = layout.attributedString().text();
  int next = 0;
  for (const auto& line : layout.lines()) {
    EXPECT_EQ(line.range.location, next);
    EXPECT_FALSE(line.range.location > 0 &&
                 QChar::isLowSurrogate(text[static_cast<std::size_t>(line.range.location)]))
        << "line at " << line.range.location;
    for (int index = line.range.location; index + 1 < line.range.end(); ++index) {
      EXPECT_NE(text[static_cast<std::size_t>(index)], u'\n') << "line feed inside a line";
    }
    next = line.range.end();
  }
  EXPECT_EQ(next, static_cast<int>(text.size()));
}

// The smallest inputs that laid out differently over an earlier layout: control characters,
// whose width the engine gave by what it had laid out before, and a line feed after a glyph
// wider than the line, which the word-by-word path put on two lines.
TEST_F(TextLayoutCacheTest, SmallInputsLayOutAlikeFreshAndOverAnEarlierLayout) {
  const struct {
    std::u16string earlier;
    std::u16string text;
    double width;
  } cases[] = {
      {u"\u0019", u"\u0019\u007F", 201.85},
      {u"x\n", u"x\n\u0019\u007F", 201.85},
      {u"a", u"a\n", 0.5},
      {u"ab\n", u"ab\ncd\n", 0.5},
  };
  const TextAttributes prose{.paragraphStyle = ChatTheme::Typography::body()};
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
    ParagraphLayoutCache paragraphs;
    const auto earlier = std::make_shared<const AttributedString>(c.earlier, prose);
    const auto text = std::make_shared<const AttributedString>(c.text, prose);
    const TextLayout before(earlier, c.width, &paragraphs);
    const TextLayout incremental(text, c.width, &paragraphs, &before);
    const TextLayout fresh(text, c.width);
    expectSameLayout(incremental, fresh);
    expectSameLayout(TextLayout(text, c.width), fresh);
    expectWellFormedLines(fresh);
  }
}

// An inline code span of control characters gets the same box whether its text is laid out
// fresh or over an earlier layout, whatever the engine met before.
TEST_F(TextLayoutCacheTest, InlineCodeOfControlCharactersGetsOneBoxFreshAndIncremental) {
  const TextAttributes prose{.paragraphStyle = ChatTheme::Typography::body()};
  const TextAttributes inlineCode{
      .font = {.monospaced = true}, .paragraphStyle = ChatTheme::Typography::body(), .inlineCode = true};
  for (const double width : {0.5, 37.5, 201.85, 700.0}) {
    SCOPED_TRACE(width);
    ParagraphLayoutCache paragraphs;
    auto earlier = std::make_shared<AttributedString>(u"x\n", prose);
    auto whole = std::make_shared<AttributedString>(*earlier);
    whole->append(u"\u0001\u007F", inlineCode);
    whole->append(u" after", prose);
    const TextLayout fresh(whole, width);
    const TextLayout before(earlier, width, &paragraphs);
    const TextLayout incremental(whole, width, &paragraphs, &before);
    expectSameLayout(incremental, fresh);
    ASSERT_EQ(std::ranges::count_if(fresh.decorations(), [](const auto& decoration) {
                return decoration.kind == TextLayoutDecoration::Kind::inlineCodeBackground;
              }),
              1);
  }
}

// Random texts of prose, controls, emoji and their joiners, marks, other scripts and line breaks,
// grown piece by piece over the previous state's layout at widths from below one glyph up: every
// state lays out as it does fresh. The seed is fixed, so a failure repeats.
TEST_F(TextLayoutCacheTest, FreshAndIncrementalLayoutsAreEqualForAnyText) {
  const auto repeated = [](std::u16string_view piece, int count) {
    std::u16string characters;
    for (int i = 0; i < count; ++i) characters += piece;
    return characters;
  };
  const TextAttributes prose{.paragraphStyle = ChatTheme::Typography::body()};
  const TextAttributes inlineCode{
      .font = {.monospaced = true}, .paragraphStyle = ChatTheme::Typography::body(), .inlineCode = true};
  // Clusters past the bound the engine is given: marks, selectors and bidi controls on the
  // letter before them, jamo and conjuncts; lines ended by a carriage return; inline code.
  const std::pair<std::u16string, const TextAttributes*> pieces[] = {
      {u"a", &prose},       {u"word ", &prose},  {u" ", &prose},      {u"\n", &prose},
      {u"\n\n", &prose},    {u"\u0019", &prose}, {u"\u007f", &prose}, {u"\t", &prose},
      {u"fi", &prose},      {u"\U0001F600", &prose}, {u"\u200D", &prose},
      {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", &prose},
      {u"\u0301", &prose},  {u"\u0780", &prose}, {u"\u05D0\u05D1", &prose}, {u"\u4E2D", &prose},
      {u"-", &prose},       {u"\u00A0", &prose}, {u"\uFE0F", &prose},
      {repeated(u"\u0301", 40), &prose}, {repeated(u"\uFE0F", 40), &prose},
      {repeated(u"\u202E\u202C", 20), &prose}, {repeated(u"\u1100", 40), &prose},
      {repeated(u"\u0915\u094D", 20), &prose}, {u"a\r", &prose}, {u"\r", &prose},
      {u"\u0001\u007F", &inlineCode}, {u"x()", &inlineCode}};
  const double widths[] = {0.5, 37.5, 201.85};
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 12);
  for (int sample = 0; sample < 12; ++sample) {
    std::vector<std::pair<std::u16string, const TextAttributes*>> parts(
        static_cast<std::size_t>(length(random)));
    for (auto& part : parts) part = pieces[pick(random)];
    for (const double width : widths) {
      ParagraphLayoutCache paragraphs;
      std::optional<TextLayout> previous;
      AttributedString grown;
      for (const auto& part : parts) {
        grown.append(part.first, *part.second);
        SCOPED_TRACE(::testing::Message() << "sample " << sample << ", width " << width
                                          << ", text " << QString::fromStdU16String(grown.text()).toStdString());
        const auto state = std::make_shared<const AttributedString>(grown);
        const TextLayout incremental(state, width, &paragraphs, previous ? &*previous : nullptr);
        const TextLayout fresh(state, width);
        expectSameLayout(incremental, fresh);
        expectWellFormedLines(fresh);
        previous = incremental;
      }
    }
  }
}

// The bottom of a text laid out alone: its lines are the whole layout's last lines, placed the
// same relative to one another, with only the paragraphs that reach the height laid out; the
// whole then lays out only the rest. Texts whose bottom would not settle where they stand lay
// out whole.
TEST_F(TextLayoutCacheTest, TheBottomOfATextLaysOutOnlyItsLastParagraphsAsTheWholeLaysThemOut) {
  const auto body = ChatTheme::Typography::body();
  const TextAttributes prose{.paragraphStyle = body};
  const TextAttributes inlineCode{
      .font = {.monospaced = true}, .paragraphStyle = body, .inlineCode = true};
  const TextAttributes code{
      .font = {.monospaced = true}, .paragraphStyle = body, .codeBlockLine = true};
  const std::u16string words[] = {
      u"שלום", u"👩‍👩‍👧", u"مرحبا", u"hello", u"🇫🇷", u"123", u"😀", u"build"};
  const auto paragraphs = [&](int count, int wordsEach, bool withCode) {
    AttributedString text;
    for (int p = 0; p < count; ++p) {
      std::u16string line = QString::number(p).toStdU16String() + u":";
      for (int w = 0; w < wordsEach; ++w) line += u" " + words[(p * 5 + w * 3) % 8];
      text.append(line, prose);
      if (p % 4 == 1) text.append(u"x()", inlineCode);
      text.append(u"\n", prose);
      if (withCode && p == count / 2) text.append(u"int a = 1;\n", code);
    }
    return std::make_shared<const AttributedString>(std::move(text));
  };
  const struct {
    const char* name;
    std::shared_ptr<const AttributedString> text;
    double height;
    bool laysOutWhole;
  } cases[] = {
      {"wrapping paragraphs of both directions and emoji", paragraphs(60, 14, false), 200, false},
      {"a height that takes every paragraph", paragraphs(6, 14, false), 10'000, true},
      {"paragraphs of one line each", paragraphs(60, 2, false), 200, true},
      {"a code block", paragraphs(60, 14, true), 200, true},
      {"one paragraph", paragraphs(1, 400, false), 200, true},
  };
  constexpr double kWidth = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayoutCache cache;
    const auto bottom = cache.getBottom(c.text, kWidth, c.height);
    const auto bottomParagraphs = cache.paragraphLayoutCount();
    const auto whole = cache.get(c.text, kWidth);
    const auto totalParagraphs =
        static_cast<std::size_t>(std::count(c.text->text().begin(), c.text->text().end(), u'\n'));
    EXPECT_EQ(cache.paragraphLayoutCount(), totalParagraphs) << "each paragraph laid out once";
    if (c.laysOutWhole) {
      EXPECT_EQ(bottom.shownFrom(), 0);
      expectSameLayout(bottom, whole);
      continue;
    }
    ASSERT_GT(bottom.shownFrom(), 0);
    EXPECT_LT(bottomParagraphs * 4, totalParagraphs);
    EXPECT_GE(bottom.size().height, c.height);
    EXPECT_TRUE(bottom.wraps());
    const auto first =
        std::find_if(whole.lines().begin(), whole.lines().end(),
                     [&](const auto& line) { return line.range.location == bottom.shownFrom(); });
    ASSERT_NE(first, whole.lines().end());
    const double above = first->origin.y;
    ASSERT_EQ(bottom.lines().size(), static_cast<std::size_t>(whole.lines().end() - first));
    for (std::size_t i = 0; i < bottom.lines().size(); ++i) {
      SCOPED_TRACE(i);
      const auto& line = bottom.lines()[i];
      const auto& wanted = *(first + static_cast<std::ptrdiff_t>(i));
      EXPECT_EQ(line.range, wanted.range);
      EXPECT_EQ(line.origin.x, wanted.origin.x);
      EXPECT_NEAR(line.origin.y, wanted.origin.y - above, 1e-9);
      EXPECT_EQ(line.width, wanted.width);
      EXPECT_EQ(line.height(), wanted.height());
      EXPECT_EQ(*line.caretOffsets, *wanted.caretOffsets);
      EXPECT_EQ(*line.glyphRuns, *wanted.glyphRuns);
    }
    // Inline code boxes of the lines shown, in the same places.
    std::vector<RectF> shownBoxes;
    for (const auto& decoration : whole.decorations()) {
      if (decoration.rect.minY() + decoration.rect.height / 2 > above)
        shownBoxes.push_back(decoration.rect.offsetBy(0, -above));
    }
    ASSERT_EQ(bottom.decorations().size(), shownBoxes.size());
    for (std::size_t i = 0; i < shownBoxes.size(); ++i) {
      EXPECT_NEAR(bottom.decorations()[i].rect.minY(), shownBoxes[i].minY(), 1e-9);
      EXPECT_EQ(bottom.decorations()[i].rect.minX(), shownBoxes[i].minX());
    }
  }
}

}  // namespace
}  // namespace brivel::chat
