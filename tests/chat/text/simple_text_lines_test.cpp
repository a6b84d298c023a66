#include "chat/text/simple_text_lines.hpp"

#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chat/text/chat_theme.hpp"
#include "chat/text/paragraph_layout.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/qt_text_formats.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {
namespace {

TextAttributes bodyText() { return {.paragraphStyle = ChatTheme::Typography::body()}; }
TextAttributes withFont(FontRequest font) {
  auto attributes = bodyText();
  attributes.font = font;
  return attributes;
}
TextAttributes codeSpan() {
  auto attributes = withFont(ChatTheme::Font::toolOutput());
  attributes.inlineCode = true;
  return attributes;
}
TextAttributes link() {
  auto attributes = bodyText();
  attributes.link = "https://example.org/docs";
  attributes.underline = true;
  return attributes;
}
TextAttributes spacer(double width) {
  auto attributes = bodyText();
  attributes.placeholder = PlaceholderMetrics{.width = width};
  return attributes;
}

AttributedString attributed(
    std::initializer_list<std::pair<std::u16string, TextAttributes>> parts) {
  AttributedString string;
  for (const auto& [characters, attributes] : parts) string.append(characters, attributes);
  return string;
}

struct FlatGlyph {
  std::uint32_t glyph = 0;
  double x = 0;
  double y = 0;
};

std::vector<FlatGlyph> glyphsOf(const TextLayoutLine& line) {
  std::vector<FlatGlyph> glyphs;
  for (const auto& run : *line.glyphRuns) {
    for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
      glyphs.push_back({run.glyphs[k], run.positions[k].x, run.positions[k].y});
    }
  }
  return glyphs;
}

class SimpleTextLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
  QtTextFormats formats;
};

// Words are shaped one at a time, so only kerning across a break opportunity (a space and the
// letter after it) may differ from the engine, which shapes a run as a whole.
constexpr double kTolerance = 0.5;

// The word-by-word path must give the lines the engine gives: the same breaks, metrics, glyphs
// at the same places, the same carets and ink.
TEST_F(SimpleTextLinesTest, LinesMatchThePlatformEngine) {
  const std::u16string prose1 =
      u"The function reads the first line of the reply and hands the rest to the decoder, which "
      u"keeps partial frames until the boundary arrives; see the wire format for details.";
  const struct {
    const char* name;
    AttributedString text;
    double width;
    // Whether the word-by-word path sets it, rather than handing it to the engine.
    bool simple = true;
    // Whether carets inside a user-perceived character compare too: the word-by-word path
    // spreads an emoji's advance over its units, the engine puts them at one end.
    bool caretsInsideCharacters = true;
  } cases[] = {
      {"prose", attributed({{prose1 + u"\n", bodyText()}}), 300},
      // Emoji are set in the emoji font by both paths, where the engine's own fallback takes a
      // text font's plain glyph for some (the smiley) and breaks some sequences apart.
      {"emoji",
       attributed({{u"Emoji \U0001F600\U0001F389\U0001F44D\U0001F3FD inline, a flag "
                    u"\U0001F1E9\U0001F1EA and a "
                    u"family \U0001F468\u200D\U0001F469\u200D\U0001F467, a black cat "
                    u"\U0001F408\u200D\u2B1B.",
                    bodyText()}}),
       110, true, false},
      {"prose wide", attributed({{prose1, bodyText()}}), 700},
      {"code span runs",
       attributed({{u"The function ", bodyText()},
                   {u"\uFFFC", spacer(6)},
                   {u"parseHeader", codeSpan()},
                   {u"\uFFFC", spacer(10)},
                   {u", then ", bodyText()},
                   {u"Decoder::feed(chunk)", codeSpan()},
                   {u"\uFFFC", spacer(10)},
                   {u". Done", bodyText()}}),
       160},
      {"bold and italic runs",
       attributed({{u"Some ", bodyText()},
                   {u"bold words", withFont(ChatTheme::Font::bodyEmphasized())},
                   {u" and ", bodyText()},
                   {u"italic ones, fairly", withFont({.italic = true})},
                   {u" To AV Wave.", bodyText()}}),
       120},
      {"link",
       attributed({{u"See ", bodyText()},
                   {u"https://example.org/docs/wire-format", link()},
                   {u" for it.", bodyText()}}),
       150},
      {"trailing spaces",
       attributed({{u"Spaces at the end of a line     hang past it   ", bodyText()}}), 100},
      {"word longer than the width",
       attributed({{u"Averyveryverylongunbrokenwordwithoutanyspaces end.", bodyText()}}), 80},
      {"hyphenated words",
       attributed({{u"A well-known, state-of-the-art, long-standing re-entrant lock", bodyText()}}),
       90},
      {"tabs in code", attributed({{u"\tif (x) {\n", withFont(ChatTheme::Font::toolOutput())}}),
       300, false},
      {"narrow",
       attributed({{u"Narrow columns break at every word, even short ones.", bodyText()}}), 12},
      {"ligatures", attributed({{u"first office, fluffy affluent flows; final fix", bodyText()}}),
       110},
      {"greek and cyrillic",
       attributed(
           {{u"Ελληνικά κείμενα και Русский текст для проверки «кавычки» — тире…", bodyText()}}),
       140},
      {"empty", attributed({{u"\n", bodyText()}}), 300},
      {"leading spaces",
       attributed({{u"   indented by spaces", withFont(ChatTheme::Font::toolOutput())}}), 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(simpleTextLines(c.text, c.width, c.width, formats).has_value(), c.simple);
    const auto fast = layoutParagraph(c.text, c.width, formats);
    const auto engine = layoutParagraph(c.text, c.width, formats, TextEngine::platform);
    ASSERT_EQ(fast.lines.size(), engine.lines.size());
    EXPECT_EQ(fast.height, engine.height);
    for (std::size_t l = 0; l < fast.lines.size(); ++l) {
      SCOPED_TRACE(l);
      const auto& line = fast.lines[l];
      const auto& wanted = engine.lines[l];
      EXPECT_EQ(line.range, wanted.range);
      EXPECT_EQ(line.origin, wanted.origin);
      EXPECT_EQ(line.ascent, wanted.ascent);
      EXPECT_EQ(line.descent, wanted.descent);
      EXPECT_NEAR(line.width, wanted.width, kTolerance);
      const auto glyphs = glyphsOf(line);
      const auto wantedGlyphs = glyphsOf(wanted);
      ASSERT_EQ(glyphs.size(), wantedGlyphs.size());
      for (std::size_t k = 0; k < glyphs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(glyphs[k].glyph, wantedGlyphs[k].glyph);
        EXPECT_NEAR(glyphs[k].x, wantedGlyphs[k].x, kTolerance);
        EXPECT_EQ(glyphs[k].y, wantedGlyphs[k].y);
      }
      ASSERT_EQ(line.caretOffsets->size(), wanted.caretOffsets->size());
      QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme,
                                     QString::fromStdU16String(c.text.text()));
      for (std::size_t i = 0; i < line.caretOffsets->size(); ++i) {
        SCOPED_TRACE(i);
        characters.setPosition(line.range.location + static_cast<int>(i));
        if (c.caretsInsideCharacters || characters.isAtBoundary()) {
          EXPECT_NEAR((*line.caretOffsets)[i], (*wanted.caretOffsets)[i], kTolerance);
        }
        if (i > 0) {
          EXPECT_GE((*line.caretOffsets)[i], (*line.caretOffsets)[i - 1]);
        }
      }
      ASSERT_EQ(line.ink.has_value(), wanted.ink.has_value());
      if (line.ink) {
        EXPECT_NEAR(line.ink->x, wanted.ink->x, kTolerance);
        EXPECT_NEAR(line.ink->width, wanted.ink->width, kTolerance);
        EXPECT_EQ(line.ink->y, wanted.ink->y);
        EXPECT_EQ(line.ink->height, wanted.ink->height);
      }
    }
    ASSERT_EQ(fast.inlineCode.size(), engine.inlineCode.size());
    for (std::size_t i = 0; i < fast.inlineCode.size(); ++i) {
      EXPECT_EQ(fast.inlineCode[i].line, engine.inlineCode[i].line);
      EXPECT_NEAR(fast.inlineCode[i].rect.x, engine.inlineCode[i].rect.x, kTolerance);
    }
  }
}

// Text the word-by-word path cannot set as the engine does is left to the engine.
TEST_F(SimpleTextLinesTest, OtherScriptsAndControlsAreLeftToTheEngine) {
  const struct {
    const char* name;
    std::u16string text;
    bool simple;
  } cases[] = {
      {"latin", u"plain words, digits 123 and (punctuation)!", true},
      {"cjk", u"English then 中文的段落", false},
      {"emoji", u"emoji 😀 inline", true},
      {"joined emoji", u"family \U0001F468\u200D\U0001F469\u200D\U0001F467", true},
      {"a symbol joined into emoji", u"health worker \U0001F9D1\u200D\u2695\uFE0F", true},
      {"a symbol with the presentation selector", u"love \u2764\uFE0F", true},
      {"a symbol joined to a letter", u"a\u200D\u2695", false},
      {"joiner between letters", u"a\u200Db", false},
      {"presentation selector after a letter", u"a\uFE0F", false},
      {"arabic", u"words and العربية", false},
      {"hebrew", u"שלום world", false},
      {"combining mark", u"cafe\u0301", false},
      {"tab", u"a\tb", false},
      {"soft hyphen", u"soft\u00ADhyphen", false},
      {"zero width space", u"zero\u200Bwidth", false},
      {"object replacement outside a spacer", u"a \uFFFC b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AttributedString text(c.text, bodyText());
    EXPECT_EQ(simpleTextLines(text, 300, 300, formats).has_value(), c.simple);
  }
}

// Emoji are set in the emoji font. Runs of them joined by zero-width joiners break between
// user-perceived characters, never inside a surrogate pair; one joined character wider than the
// column (the font has no glyph for the whole) breaks between its glyphs, within the column.
TEST_F(SimpleTextLinesTest, JoinedEmojiBreakBetweenCharactersWithinTheColumn) {
  const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const auto repeated = [](std::u16string_view piece, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  const struct {
    const char* name;
    std::u16string text;
    double width;
    // Lines start only where a whole piece of this length does; 0 for anywhere.
    std::size_t piece;
  } cases[] = {
      {"smileys and joiners", repeated(u"\U0001F600\u200D", 80), 300, 0},
      {"families", repeated(family, 40), 100, family.size()},
      {"families in a column narrower than one", repeated(family, 3), 5, family.size()},
      {"families after words", u"Our family: " + repeated(family, 30), 120, 0},
  };
  const auto bodyFamily = formats.facts(bodyText().font)->key.family;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = simpleTextLines(AttributedString(c.text, bodyText()), c.width, c.width, formats);
    ASSERT_TRUE(lines.has_value());
    EXPECT_GT(lines->size(), 1u);
    int next = 0;
    for (const auto& line : *lines) {
      SCOPED_TRACE(line.range.location);
      EXPECT_EQ(line.range.location, next);
      next = line.range.end();
      const auto start = static_cast<std::size_t>(line.range.location);
      EXPECT_FALSE(start > 0 && QChar::isLowSurrogate(c.text[start]));
      if (c.piece > 0) {
        EXPECT_EQ(start % c.piece, 0u);
      }
      if (line.glyphCount > 1) {
        EXPECT_LE(line.width, c.width);
      }
      const auto& carets = *line.caretOffsets;
      EXPECT_TRUE(std::is_sorted(carets.begin(), carets.end()));
      EXPECT_NE(line.glyphRuns->back().font.family, bodyFamily);
    }
    EXPECT_EQ(next, static_cast<int>(c.text.size()));
  }
}

// A sequence of emoji joined by zero-width joiners, the symbols of the first plane in it too,
// and a keycap are shaped in the colour emoji font as a whole and draw as the font's one glyph
// for each, by either path; left to the engine's fallback, symbols and some emoji went to text
// fonts, the presentation selector to another font, and the sequence drew as several glyphs,
// some plain (a keycap as its digit and an empty frame).
TEST_F(SimpleTextLinesTest, JoinedEmojiSequencesAreOneGlyphOfTheEmojiFont) {
  const std::u16string sequences[] = {
      u"\U0001F468\u200D\U0001F469\u200D\U0001F467",                    // family
      u"\U0001F469\u200D\U0001F4BB",                                    // technologist
      u"\U0001F3F3\uFE0F\u200D\U0001F308",                              // rainbow flag
      u"\U0001F469\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468",  // kiss
      u"\U0001F9D1\U0001F3FD\u200D\u2695\uFE0F",                        // health worker
      u"\u2764\uFE0F\u200D\U0001F525",                                  // heart on fire
      u"\U0001F408\u200D\u2B1B",                                        // black cat
      u"1\uFE0F\u20E3",                                                 // keycap
      u"#\u20E3",                                                       // keycap, no selector
  };
  const auto& emojiFont = formats.emojiFont(bodyText().font);
  ASSERT_TRUE(emojiFont.has_value());
  const auto emojiFamily = formats.facts(*emojiFont)->key.family;
  // What the joiners and selectors a sequence keeps beside its glyph shape to: nothing drawn.
  const auto invisible = formats.shape(*emojiFont, u" ").glyphs.front().index;
  const auto emojiGlyphs = [&](const TextLayoutLine& line) {
    std::vector<std::uint32_t> glyphs;
    for (const auto& run : *line.glyphRuns) {
      if (run.font.family == emojiFamily)
        glyphs.insert(glyphs.end(), run.glyphs.begin(), run.glyphs.end());
    }
    return glyphs;
  };
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(QString::fromStdU16String(sequence).toStdString());
    const AttributedString text(u"a " + sequence + u" b", bodyText());
    const auto lines = simpleTextLines(text, 300, 300, formats);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    const auto glyphs = emojiGlyphs(lines->front());
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_NE(glyphs.front(), invisible);
    const auto engine = layoutParagraph(text, 300, formats, TextEngine::platform);
    ASSERT_EQ(engine.lines.size(), 1u);
    const auto engineGlyphs = emojiGlyphs(engine.lines.front());
    ASSERT_FALSE(engineGlyphs.empty());
    EXPECT_EQ(engineGlyphs.front(), glyphs.front());
    for (std::size_t k = 1; k < engineGlyphs.size(); ++k) EXPECT_EQ(engineGlyphs[k], invisible);
  }
}

// Hit tests and selections read the carets the word-by-word path made.
TEST_F(SimpleTextLinesTest, HitTestingAndSelectionFollowTheCarets) {
  auto string = std::make_shared<AttributedString>(
      attributed({{u"Select across wrapped lines of ", bodyText()},
                  {u"bold text", withFont(ChatTheme::Font::bodyEmphasized())},
                  {u" and a ", bodyText()},
                  {u"\uFFFC", spacer(6)},
                  {u"code_span", codeSpan()},
                  {u" too.", bodyText()}}));
  ASSERT_TRUE(simpleTextLines(*string, 120, 120, formats));
  // A layout of its own, whose fonts come from its own paragraph cache.
  const TextLayout layout(string, 120);
  ASSERT_GT(layout.lines().size(), 2u);
  for (const auto& line : layout.lines()) {
    const double middle = line.origin.y + line.height() / 2;
    for (int index = line.range.location; index < line.range.end(); ++index) {
      const double left = line.origin.x + line.offsetForIndex(index);
      const double right = line.origin.x + line.offsetForIndex(index + 1);
      // A selection stops at the ink's end: the closing spaces of a wrapped line select whole.
      if (right - left < 1 || left - line.origin.x >= line.width) continue;
      SCOPED_TRACE(index);
      EXPECT_EQ(layout.characterIndex({left + (right - left) / 4, middle}), index);
      EXPECT_EQ(layout.characterIndex({right - (right - left) / 4, middle}), index + 1);
      EXPECT_EQ(layout.selectionRange({left + 0.1, middle}, {right - 0.1, middle}).location, index);
    }
  }
  const auto& first = layout.lines().front();
  const auto& last = layout.lines().back();
  const TextRange everything{0, string->length()};
  EXPECT_EQ(
      layout.selectionRange({first.origin.x - 5, first.origin.y + 1}, {1000, last.origin.y + 1}),
      everything);
  EXPECT_EQ(layout.rects(everything).size(), layout.lines().size());
}

}  // namespace
}  // namespace brivel::chat
