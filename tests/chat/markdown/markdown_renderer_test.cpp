/*
 * Renders small Markdown snippets and compares the resulting UTF-16 text and per-character
 * attributes, so the expected strings spell out the renderer's conventions. Text blocks end in a
 * newline, while rules, laid-out tables and the gaps beside code spans appear as U+FFFC, with
 * their size held in the attributes at that index. Calls to render pass no width and calls to
 * renderWithEntities pass one, which decides whether a table is laid out or stays as pipes. The
 * last two tests feed in oversized or deeply nested input, which comes out either as its untouched
 * source or as flattened text.
 */
#include "chat/markdown/markdown_renderer.hpp"

#include <gtest/gtest.h>

#include "chat/text/chat_theme.hpp"
#include "chat/text/markdown_table_layout.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

// Builds inputs too long to write out; a count of zero or less gives an empty string. For example,
// 250 copies of "> " make a 500-byte line that opens 250 quotes.
std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// UTF-16 counterpart of repeated, for expected texts, because an attributed string's text is
// compared as char16_t.
std::u16string repeated16(std::u16string_view piece, int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

class MarkdownRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  // Returns the text by value, since the render result that owns the attributed string is a
  // temporary that is gone once the call ends.
  static std::u16string rendered(std::string_view markdown, std::optional<double> width = 400) {
    return MarkdownRenderer::renderWithEntities(markdown, width).attributedString->text();
  }
};

TEST_F(MarkdownRendererTest, BlocksEndWithOneSeparatorEach) {
  // The pairs fix how line ends are treated: a single newline in a paragraph becomes a space, two
  // trailing spaces before it keep it as a newline, and blank lines at the end of a fence are
  // dropped. An empty fence still gives one newline, whereas blank input gives no text at all.
  // HTML tags and images stay as their source.
  const struct {
    std::string_view markdown;
    std::u16string text;
  } cases[] = {
      {"hello", u"hello\n"},
      {"a\n\nb", u"a\nb\n"},
      {"3. a\n4. b\n5. c", u"3. a\n4. b\n5. c\n"},
      {"- x\n- y", u"\u2022  x\n\u2022  y\n"},
      {"- a\n  - b", u"\u2022  a\n\u2022  b\n"},
      {"", u""},
      {"   ", u""},
      {"```\ncode\n\n\n```", u"code\n"},
      {"```\n```", u"\n"},
      {"```\nx\n```\nafter", u"x\nafter\n"},
      {"a  \nb", u"a\nb\n"},
      {"a\nb", u"a b\n"},
      {"<b>x</b> y", u"<b>x</b> y\n"},
      {"![alt](pic.png)", u"![alt](pic.png)\n"},
      {"~~gone~~", u"gone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(rendered(c.markdown), c.text);
  }
  EXPECT_TRUE(MarkdownRenderer::renderWithEntities("   ", 400).entities.empty());
}

TEST_F(MarkdownRendererTest, ProseUsesTheBodyFontAndParagraphStyle) {
  const auto result = MarkdownRenderer::renderWithEntities("hello", 400);
  const auto& attributes = result.attributedString->attributesAt(0);
  EXPECT_EQ(attributes.font, ChatTheme::Font::body());
  EXPECT_EQ(attributes.font.pixelSize, 14);
  EXPECT_EQ(attributes.paragraphStyle, ChatTheme::Typography::body());
  // "hello" fills indexes 0 to 4, so index 5 is the closing newline, which carries the separator's
  // style rather than the paragraph's.
  EXPECT_EQ(result.attributedString->attributesAt(5).paragraphStyle, ChatTheme::Typography::blockSeparator());
  // A level-four heading differs from prose by its bold font but keeps the body paragraph style.
  const auto heading = MarkdownRenderer::render("#### deep");
  EXPECT_TRUE(heading.attributesAt(0).font.bold);
  EXPECT_EQ(heading.attributesAt(0).paragraphStyle, ChatTheme::Typography::body());
}

TEST_F(MarkdownRendererTest, InlineMarkupSetsFontsAndMarks) {
  const auto string = MarkdownRenderer::render("**a *b* `c`** ~~d~~ [e](https://e.example)");
  // Looks up the first occurrence of a letter in the rendered text, so a letter used here must be
  // present and stand in the intended span first. The link's address can't interfere, as it is
  // held in an attribute and not in the text.
  const auto at = [&](char16_t c) { return string.attributesAt(static_cast<int>(string.text().find(c))); };
  EXPECT_TRUE(at(u'a').font.bold);
  EXPECT_FALSE(at(u'a').font.italic);
  EXPECT_TRUE(at(u'b').font.bold && at(u'b').font.italic);
  // The code span lies inside the bold run, yet its own font replaces the bold one.
  EXPECT_FALSE(at(u'c').font.bold);
  EXPECT_TRUE(at(u'c').inlineCode);
  EXPECT_TRUE(at(u'd').strikethrough);
  EXPECT_TRUE(at(u'e').underline);
  EXPECT_EQ(at(u'e').link, "https://e.example");
  // A link without a label leaves nothing to draw, so just the paragraph's newline remains.
  const auto empty = MarkdownRenderer::render("[](https://e.example)");
  EXPECT_EQ(empty.text(), u"\n");
}

TEST_F(MarkdownRendererTest, CodeBlocksCarryTheirMarkAndInsets) {
  const auto string = MarkdownRenderer::render("```swift\nlet x\n```");
  ASSERT_EQ(string.text(), u"let x\n");
  // The loop includes the closing newline at index 5, so the code block mark has no gap at the
  // line's end.
  for (int i = 0; i < string.length(); ++i) EXPECT_TRUE(string.attributesAt(i).codeBlockLine);
  const auto style = string.attributesAt(0).paragraphStyle;
  ASSERT_TRUE(style);
  EXPECT_EQ(style->lineHeightMultiple, 1.05);
  EXPECT_EQ(style->headIndent, 8);
  EXPECT_EQ(style->firstLineHeadIndent, 8);
  EXPECT_EQ(style->tailIndent, -8);
}

TEST_F(MarkdownRendererTest, CodeSpansGetSpacersByTheirNeighbours) {
  // A spacer beside a space is 6 wide and one beside a letter is 11, as the space already adds
  // some distance. A span at the start or end of the text gets none on that side: "`c` d" has a
  // single spacer, after the c.
  const struct {
    std::string_view markdown;
    std::u16string text;
    std::vector<double> spacerWidths;
  } cases[] = {
      {"x `y` z", u"x \uFFFCy\uFFFC z\n", {6, 6}},
      {"a`b`c", u"a\uFFFCb\uFFFCc\n", {11, 11}},
      {"`c` d", u"c\uFFFC d\n", {6}},
      {"d `c`", u"d \uFFFCc\n", {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    const auto string = MarkdownRenderer::render(c.markdown);
    EXPECT_EQ(string.text(), c.text);
    std::vector<double> widths;
    for (int i = 0; i < string.length(); ++i) {
      if (string.at(i) == u'\uFFFC') widths.push_back(string.attributesAt(i).placeholder->width);
    }
    EXPECT_EQ(widths, c.spacerWidths);
  }
}

// Every laid-out row with a code span keeps its spacers: one attribute set of each kind serves
// them all, however many messages are rendered.
TEST_F(MarkdownRendererTest, SpacersOfAllMessagesShareOneAttributeSetOfEachKind) {
  // Collects addresses, not values, because the test is about identity: equal but separate sets
  // would fail it. The addresses come from the local string and are used after it has been copied
  // into the pair, which relies on copies sharing their attribute sets.
  const auto spacerAttributes = [](std::string_view markdown) {
    const auto string = MarkdownRenderer::render(markdown);
    std::vector<const TextAttributes*> found;
    for (int i = 0; i < string.length(); ++i) {
      if (string.at(i) == u'\uFFFC') found.push_back(&string.attributesAt(i));
    }
    return std::make_pair(string, found);
  };
  // The strings are kept so that their attribute sets stay alive while compared.
  const auto [beside, besideSets] = spacerAttributes("a`b`c");
  const auto [spaced, spacedSets] = spacerAttributes("x `y` z and `w`");
  const auto [other, otherSets] = spacerAttributes("other a`b`c");
  ASSERT_EQ(besideSets.size(), 2U);
  // Two spacers surround y, but w ends the text and has one in front of it only, which makes
  // three.
  ASSERT_EQ(spacedSets.size(), 3U);
  ASSERT_EQ(otherSets.size(), 2U);
  EXPECT_EQ(besideSets[0], besideSets[1]);
  EXPECT_EQ(besideSets[0], otherSets[0]);
  EXPECT_EQ(spacedSets[0], spacedSets[1]);
  EXPECT_EQ(spacedSets[0], spacedSets[2]);
  EXPECT_NE(besideSets[0], spacedSets[0]) << "the two kinds have different widths";
}

TEST_F(MarkdownRendererTest, QuoteParagraphsStayApartInsideTheQuote) {
  const auto string = MarkdownRenderer::render("> one\n>\n> two\n\nafter");
  EXPECT_EQ(string.text(), u"one\ntwo\nafter\n");
  const auto quoted = string.rangesOf([](const TextAttributes& a) { return a.quoteRail; });
  // "one\ntwo" is seven characters, so the single range shows that the newline between the
  // paragraphs carries the rail too, while the newline closing the quote does not.
  EXPECT_EQ(quoted, (std::vector<TextRange>{{0, 7}}));
  const auto nested = MarkdownRenderer::render("> > deep");
  EXPECT_EQ(nested.attributesAt(0).paragraphStyle->headIndent, 14);
  EXPECT_EQ(nested.attributesAt(0).paragraphStyle->paragraphSpacing, 0);
}

TEST_F(MarkdownRendererTest, ARuleIsOnePlaceholderTwentyFourHigh) {
  const auto string = MarkdownRenderer::render("---");
  ASSERT_EQ(string.text(), u"\uFFFC\n");
  const auto& attributes = string.attributesAt(0);
  EXPECT_TRUE(attributes.horizontalRule);
  // The metrics are the extent above the baseline, the extent below it and the width: 12 + 12
  // gives the height of 24, and the rule claims no width of its own.
  EXPECT_EQ(attributes.placeholder, (PlaceholderMetrics{12, 12, 0}));
}

TEST_F(MarkdownRendererTest, ATableBecomesOnePlaceholderWithItsLayout) {
  // Without a width the columns can't be laid out, so the table remains text with its pipes.
  const auto string = MarkdownRenderer::render("|a|b|\n|---|---|\n|c|d|");
  EXPECT_EQ(string.text().substr(0, 1), u"|");
  EXPECT_EQ(string.text().back(), u'\n');

  const auto result = MarkdownRenderer::renderWithEntities("|a|b|\n|---|---|\n|c|d|\n\nafter", 400);
  const auto& text = *result.attributedString;
  // The table's placeholder is followed directly by the next block, with no newline between them,
  // unlike a rule.
  ASSERT_EQ(text.text(), u"\uFFFCafter\n");
  const auto table = text.attributesAt(0).markdownTable;
  ASSERT_TRUE(table);
  EXPECT_EQ(table->tsvText(), "a\tb\nc\td");
  ASSERT_TRUE(table->header);
  ASSERT_EQ(table->body.size(), 1u);
  // The rows are stacked with a padding of 8 above the header and 8 below the last row; the
  // placeholder must reserve this same height.
  EXPECT_EQ(table->height, 8 + table->header->frame.height + table->body[0].frame.height + 8);
  EXPECT_EQ(table->width, 400);
  EXPECT_EQ(text.attributesAt(0).placeholder, (PlaceholderMetrics{table->height, 0, 400}));
  EXPECT_TRUE(table->header->cells[0].textLayout.attributedString().attributesAt(0).font.bold);
}

TEST_F(MarkdownRendererTest, ShortRowsGetFillersAndEmptyCopyTexts) {
  // The header sets three columns, so "|x|" gains two cells. The tab inside the last row's cell is
  // copied as a space ("q y"), since a tab separates cells in the copied text.
  const auto string = MarkdownRenderer::renderWithEntities("|a|b|c|\n|-|-|-|\n|x|\n|`q`\ty|", 600);
  const auto table = string.attributedString->attributesAt(0).markdownTable;
  ASSERT_TRUE(table);
  EXPECT_EQ(table->copyRows, (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"x", "", ""}, {"q y", "", ""}}));
  // A filler cell is laid out with one space although its copy text is empty, so the two must not
  // be derived from each other.
  EXPECT_EQ(table->body[0].cells[2].textLayout.attributedString().text(), u" ");
  for (const auto& row : table->allRows()) EXPECT_GE(row.frame.height, 28);
}

TEST_F(MarkdownRendererTest, ATableTooNarrowForItsColumnsShowsItsSource) {
  // Ten columns in a width of 100 leave 10 for each, which is too little, so the pipes come back
  // and no placeholder may remain.
  const auto result = MarkdownRenderer::renderWithEntities(
      "|a|b|c|d|e|f|g|h|i|j|\n|-|-|-|-|-|-|-|-|-|-|\n|1|2|3|4|5|6|7|8|9|0|", 100);
  const auto& text = result.attributedString->text();
  EXPECT_NE(text.find(u'|'), std::u16string::npos);
  EXPECT_EQ(text.find(u'\uFFFC'), std::u16string::npos);
}

TEST_F(MarkdownRendererTest, InputsThatWouldSlowTheParserAreShownAsPlainText) {
  // Sizes are chosen to reach one particular cost. The "table cells" input has 20 columns and
  // 2,400 body rows, about 48,000 cells, yet far fewer rows than the 5,001 of "table rows". The
  // short rows hold one character each but fill out to 100 columns, so 50 of them become 5,000
  // cells. In "lists nested on one line" each piece opens two levels, giving 600.
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"open brackets", std::string(30'000, '[')},
      {"emphasis", [] { std::string s; for (int i = 0; i < 20'000; ++i) s += "*a"; return s; }()},
      {"wide table", [] { std::string s = std::string(600, '|'); return s + "\n" + s; }()},
      {"over a mebibyte", std::string((1 << 20) + 1, 'x')},
      {"quotes nested on one line", [] { std::string s; for (int i = 0; i < 300; ++i) s += "> "; return s + "x"; }()},
      {"lists nested on one line", [] { std::string s; for (int i = 0; i < 300; ++i) s += "1. -\t"; return s + "x"; }()},
      // The parser ends lines at a lone CR too: these quotes open a line of their own.
      {"quotes after a lone carriage return", "x\r" + repeated("> ", 300) + "x"},
      // Each failed delimiter row reads the whole paragraph above again.
      {"delimiter rows wider than their header", repeated("| a |\n|-|-|\n", 1'000)},
      // Two columns of indentation carry a list level on: 200 more levels on the second line.
      {"nesting carried by tabs", repeated("- ", 200) + "x\n" + repeated("\t", 100) + repeated("- ", 200) + "x"},
      // Every lazy line is matched against all 200 open quotes.
      {"lazy lines under a deep quote", repeated("> ", 200) + "a\n" + repeated("b\n", 10'001)},
      {"table rows", "|a|\n|-|\n" + repeated("|x|\n", 5'001)},
      {"table cells", repeated("|h", 20) + "|\n" + repeated("|-", 20) + "|\n" + repeated(repeated("|x", 20) + "|\n", 2'400)},
      // The parser spends about a microsecond on every node.
      {"lines", repeated("x\n", 250'001)},
      // An item and its list for each marker.
      {"list items", repeated("- x\n", 83'334)},
      // A table too narrow to lay out shows its source with every filled cell.
      {"short rows filled to a wide header", repeated("|", 101) + "\n" + repeated("|-", 100) + "|\n" + repeated("x\n", 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = MarkdownRenderer::renderWithEntities(c.text, 400);
    // The source must survive byte for byte, including its own line ends, with one newline added;
    // an input that already ends in a newline therefore ends in two.
    EXPECT_EQ(result.attributedString->text(), toUtf16(c.text) + u"\n");
  }
}

// Past its nesting limit the renderer flattens quotes and lists instead of recursing to the
// bottom (tens of thousands deep overflowed the stack), and instead of writing them back as
// source, which repeated every enclosing marker on each line.
TEST_F(MarkdownRendererTest, DeeplyNestedBlocksRenderTheirTextOnceWithoutExhaustingTheStack) {
  // These depths are still parsed: 250 quotes are flattened here, whereas 300 on one line in the
  // test above stay as source. Flattening drops quote markers but keeps list markers, so 250
  // bullets stand before "deepest". In the ordered case, 70 levels of two spaces carry the second
  // line into the same list, so it shows "2. b" without repeating the bullets. The deep code block
  // ends in two newlines, one more than a fence outside a quote.
  const struct {
    std::string name;
    std::string text;
    std::u16string rendered;
  } cases[] = {
      {"quotes", repeated("> ", 250) + "deepest", u"deepest\n"},
      {"lazy lines of a deep quote", repeated("> ", 200) + "a\n" + repeated("b\n", 3), u"a b b b\n"},
      {"two paragraphs of a deep quote", repeated("> ", 100) + "a\n" + repeated("> ", 100) + "\n" + repeated("> ", 100) + "b",
       u"a\nb\n"},
      {"lists", repeated("- ", 250) + "deepest", repeated16(u"\u2022  ", 250) + u"deepest\n"},
      {"ordered items past the limit", repeated("- ", 70) + "1. a\n" + repeated("  ", 70) + "2. b",
       repeated16(u"\u2022  ", 70) + u"1. a\n2. b\n"},
      {"code in a deep quote", repeated("> ", 70) + "```\n" + repeated("> ", 70) + "code\n" + repeated("> ", 70) + "```", u"code\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto string = MarkdownRenderer::render(c.text);
    EXPECT_EQ(string.text(), c.rendered);
    if (c.text.starts_with(">")) {
      // However many quotes were flattened, the rail must be one unbroken range from the start up
      // to the final newline: for "deepest\n", 7 of 8 characters.
      const auto quoted = string.rangesOf([](const TextAttributes& a) { return a.quoteRail; });
      ASSERT_EQ(quoted.size(), 1U);
      EXPECT_EQ(quoted[0].location, 0);
      EXPECT_EQ(quoted[0].length, string.length() - 1);
    }
  }
  // A shallow quote must give the same shape as the deep ones: its text once, with the rail.
  const auto quote = MarkdownRenderer::render(repeated("> ", 3) + "three deep");
  EXPECT_EQ(quote.text(), u"three deep\n");
  EXPECT_TRUE(quote.attributesAt(0).quoteRail);
}

}  // namespace
}  // namespace brivel::chat
