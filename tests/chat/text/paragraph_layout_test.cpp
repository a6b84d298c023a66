#include "chat/text/paragraph_layout.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/qt_text_formats.hpp"
#include "chat/text/shaped_paragraph.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::chat {
namespace {

TextAttributes prose() { return {.paragraphStyle = ChatTheme::Typography::body()}; }
TextAttributes strong() { return {.font = ChatTheme::Font::bodyEmphasized(), .paragraphStyle = ChatTheme::Typography::body()}; }
TextAttributes span() {
  return {.font = ChatTheme::Font::toolOutput(), .paragraphStyle = ChatTheme::Typography::body(), .inlineCode = true};
}
TextAttributes spacerBox() {
  auto attributes = prose();
  attributes.placeholder = PlaceholderMetrics{.ascent = 10, .descent = 3, .width = 5};
  return attributes;
}

AttributedString paragraph(std::initializer_list<std::pair<std::u16string, TextAttributes>> parts) {
  AttributedString string;
  for (const auto& [characters, attributes] : parts) string.append(characters, attributes);
  return string;
}

// The engine's own answer, laid out the way the layout lays a paragraph out: one format per
// run, the same wrapping, the same line widths.
std::unique_ptr<QTextLayout> referenceLayout(const AttributedString& string, double width,
                                             QtTextFormats& formats) {
  QString text(reinterpret_cast<const QChar*>(string.text().data()), string.length());
  if (text.endsWith(u'\n')) text.chop(1);
  QList<QTextLayout::FormatRange> ranges;
  for (const auto& run : string.runs({0, static_cast<int>(text.size())})) {
    if (run.attributes.placeholder) {
      for (int i = run.range.location; i < run.range.end(); ++i) text[i] = QChar(kNoBreakSpace);
    }
    ranges.push_back({run.range.location, run.range.length, formats.format(run.attributes)});
  }
  auto layout = std::make_unique<QTextLayout>(text, formats.font(string.attributesAt(0).font));
  layout->setFormats(ranges);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  for (auto line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition({0, 0});
  }
  layout->endLayout();
  return layout;
}

// Qt looks the fonts for other scripts (emoji, Arabic, Hebrew) up through fontconfig once and
// keeps what it found until the process ends without freeing it; that first lookup is made here
// with leak checking off, so the checks that follow still see every allocation of the layout.
void lookUpFallbackFonts(const std::vector<AttributedString>& texts, QtTextFormats& formats) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  for (const auto& text : texts) (void)layoutParagraph(text, 300, formats);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
}

class ParagraphLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
  QtTextFormats formats;
};

// The caret offsets come from the glyphs in one pass where the text allows it and from the
// engine otherwise; either way they must be what the engine answers for every index.
TEST_F(ParagraphLayoutTest, CaretOffsetsMatchTheEngineForEveryIndex) {
  const struct {
    const char* name;
    AttributedString text;
    double width;
  } cases[] = {
      {"latin wrapped", paragraph({{u"The quick brown fox jumps over the lazy dog, again and again and again.\n", prose()}}), 120},
      {"latin one line", paragraph({{u"Plain words with punctuation: (a), [b], {c}; 1,234.56 and 50%!", prose()}}), 700},
      {"runs and spacers", paragraph({{u"Call ", prose()}, {u"\uFFFC", spacerBox()}, {u"parseHeader()", span()},
                                      {u"\uFFFC", spacerBox()}, {u" then ", prose()}, {u"bold words", strong()}, {u" end", prose()}}), 140},
      {"cjk", paragraph({{u"中文段落：排版测试，包括标点符号。日本語のテキストも含みます。한국어 문장도 있습니다。", prose()}}), 100},
      {"arabic", paragraph({{u"العربية نص قصير and English words مختلط 123 معا", prose()}}), 120},
      {"arabic after latin lines", paragraph({{u"English words come first, 12 of them, then العربية نص قصير 345 and "
                                               u"more words with 678 after it", prose()}}), 110},
      {"digits before arabic", paragraph({{u"123 456, 789: العربية نص and words", prose()}}), 70},
      {"hebrew first", paragraph({{u"שלום עולם, then left to right text that wraps", prose()}}), 90},
      {"combining marks", paragraph({{u"cafe\u0301 nai\u0308ve a\u0323\u0302 Zalgo z\u0351\u0352\u0357o", prose()}}), 80},
      {"ligatures", paragraph({{u"office affluent fiord fluff \uFB01 waffle", prose()}}), 90},
      {"ligatures on long lines", paragraph({{u"first find the fluffy office staff, then fix affine file flags "
                                              u"in the final figure of the official filing; fifty fine fish", prose()}}), 260},
      {"tabs", paragraph({{u"a\tbb\tccc\tdddd\tend", prose()}}), 300},
      // The direction is settled once per paragraph, from its first strong character however
      // far in, as the engine would find it for itself.
      {"tabs before hebrew", paragraph({{u"\t\t\t\tשלום עולם\tand words", prose()}}), 300},
      {"long run of tabs", paragraph({{std::u16string(400, u'\t') + u"- - - x\tend", prose()}}), 300},
      {"long word", paragraph({{u"Averyveryverylongunbrokenwordwithoutanyspacesthatmustbreakanywhere end.", prose()}}), 80},
      {"surrogates only", paragraph({{u"𝐀𝐁𝐂 math 𝑥𝑦𝑧 letters", prose()}}), 300},
      {"control and format", paragraph({{u"zero\u200Bwidth soft\u00ADhyphen cr\rhere", prose()}}), 300},
  };
  std::vector<AttributedString> texts;
  for (const auto& c : cases) texts.push_back(c.text);
  lookUpFallbackFonts(texts, formats);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = layoutParagraph(c.text, c.width, formats);
    const auto reference = referenceLayout(c.text, c.width, formats);
    ASSERT_EQ(layout.lines.size(), static_cast<std::size_t>(reference->lineCount()));
    for (std::size_t l = 0; l < layout.lines.size(); ++l) {
      const auto& line = layout.lines[l];
      const auto qtLine = reference->lineAt(static_cast<int>(l));
      SCOPED_TRACE(l);
      EXPECT_EQ(line.range.location, qtLine.textStart());
      const int end = qtLine.textStart() + qtLine.textLength();
      for (int index = qtLine.textStart(); index <= end; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(line.offsetForIndex(index), qtLine.cursorToX(index));
      }
    }
  }
}

// Runs in the paragraph's own font are handed to the engine without a font of their own; they
// must still be shaped apart from their neighbours, with the same glyphs at the same places as
// when every run carries its full format.
TEST_F(ParagraphLayoutTest, GlyphsAreTheEnginesWithAFormatPerRun) {
  auto tinted = prose();
  tinted.tint = TextTint::added;
  auto bodyCode = prose();
  bodyCode.inlineCode = true;
  auto linked = prose();
  linked.underline = true;
  const struct {
    const char* name;
    AttributedString text;
  } cases[] = {
      {"body code span between spacers", paragraph({{u"Call ", prose()}, {u"\uFFFC", spacerBox()}, {u"AVAVA.feed()", bodyCode},
                                                    {u"\uFFFC", spacerBox()}, {u" To Ty", prose()}})},
      {"tint boundary inside a word", paragraph({{u"AV", prose()}, {u"AV+12", tinted}, {u"To", prose()}})},
      {"bold and link", paragraph({{u"Wave ", prose()}, {u"AWAY", strong()}, {u" Ta", prose()}, {u"LT", linked}, {u"Yo", prose()}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = layoutParagraph(c.text, 700, formats);
    const auto reference = referenceLayout(c.text, 700, formats);
    ASSERT_EQ(layout.lines.size(), 1u);
    ASSERT_EQ(reference->lineCount(), 1);
    std::vector<std::uint32_t> glyphs;
    std::vector<double> xs;
    for (const auto& run : *layout.lines[0].glyphRuns) {
      glyphs.insert(glyphs.end(), run.glyphs.begin(), run.glyphs.end());
      for (const auto& position : run.positions) xs.push_back(position.x);
    }
    std::vector<std::uint32_t> wantedGlyphs;
    std::vector<double> wantedXs;
    for (const auto& run : reference->lineAt(0).glyphRuns()) {
      for (const auto glyph : run.glyphIndexes()) wantedGlyphs.push_back(glyph);
      for (const auto& position : run.positions()) wantedXs.push_back(position.x());
    }
    EXPECT_EQ(glyphs, wantedGlyphs);
    EXPECT_EQ(xs, wantedXs);
  }
}

// A table measures its cells by breaking them only; the width must be that of the one line a
// full layout makes at a width it never breaks at.
TEST_F(ParagraphLayoutTest, SingleLineWidthIsTheWidthOfTheUnbrokenLine) {
  const struct {
    const char* name;
    AttributedString text;
  } cases[] = {
      {"plain", paragraph({{u"row 19", prose()}})},
      {"runs and spacers", paragraph({{u"Call ", prose()}, {u"\uFFFC", spacerBox()}, {u"parseHeader()", span()},
                                      {u"\uFFFC", spacerBox()}, {u" then ", prose()}, {u"bold words", strong()}})},
      {"trailing line break", paragraph({{u"ends with a break\n", prose()}})},
      {"trailing spaces", paragraph({{u"spaces after   ", prose()}})},
      {"arabic", paragraph({{u"العربية نص قصير and English", prose()}})},
      {"only a space", paragraph({{u" ", prose()}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = layoutParagraph(c.text, 1e6, formats);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(singleLineParagraphWidth(c.text, formats), layout.lines[0].width);
  }
}

// Hit tests read the offsets back: the index nearest to each caret is that caret's index or
// one that shares its x (inside a cluster).
TEST_F(ParagraphLayoutTest, IndexForOffsetFindsTheCaretsOfAWrappedLine) {
  const auto layout = layoutParagraph(
      paragraph({{u"Selection runs over wrapped lines of plain text and back.", prose()}}), 100, formats);
  ASSERT_GT(layout.lines.size(), 1u);
  for (const auto& line : layout.lines) {
    for (int index = line.range.location; index <= line.range.end(); ++index) {
      SCOPED_TRACE(index);
      EXPECT_EQ(line.offsetForIndex(line.indexForOffset(line.offsetForIndex(index))),
                line.offsetForIndex(index));
    }
  }
}

// The background of a code span hugs the span's own ink, as the engine measures it alone.
TEST_F(ParagraphLayoutTest, InlineCodeBackgroundHugsTheInkOfTheSpan) {
  const auto text = paragraph({{u"see ", prose()}, {u"Decoder::feed(x)", span()}, {u" and ", prose()},
                               {u"g_y", span()}, {u" too", prose()}});
  const auto layout = layoutParagraph(text, 400, formats);
  ASSERT_EQ(layout.lines.size(), 1u);
  ASSERT_EQ(layout.inlineCode.size(), 2u);
  const auto& line = layout.lines[0];
  const auto spans = text.rangesOf([](const TextAttributes& a) { return a.inlineCode; });
  const QFontMetricsF metrics(formats.font(span().font));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(i);
    const auto span = spans[i];
    const auto ink = metrics.tightBoundingRect(QString::fromStdU16String(
        text.text().substr(static_cast<std::size_t>(span.location), static_cast<std::size_t>(span.length))));
    const auto& rect = layout.inlineCode[i].rect;
    EXPECT_NEAR(rect.x, line.offsetForIndex(span.location) + ink.x(), 0.02);
    EXPECT_NEAR(rect.y, line.ascent + ink.y(), 0.02);
    EXPECT_NEAR(rect.width, ink.width(), 0.02);
    EXPECT_NEAR(rect.height, ink.height(), 0.02);
  }
}

// A paragraph of megabytes takes seconds; once its layout is to stop, it gives up between
// lines set by the platform's engine, and between the words of simple text, without a result
// and without keeping the room a huge paragraph takes for the next one.
TEST_F(ParagraphLayoutTest, AStoppedLayoutGivesUpBetweenLinesAndWords) {
  const auto repeated = [](std::u16string_view piece) {
    std::u16string text;
    for (int i = 0; i < 20'000; ++i) text += piece;
    return paragraph({{text, prose()}});
  };
  const struct {
    const char* name;
    AttributedString text;
  } cases[] = {
      {"joined jamo, set by the engine", repeated(u"\u1100")},
      {"words of simple text", repeated(u"word ")},
  };
  std::stop_source stop;
  stop.request_stop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(
        (void)layoutParagraph(c.text, 700, formats, TextEngine::automatic, stop.get_token()),
        platform::CancellationError);
    EXPECT_LE(formats.paragraphBuffers().units.size(), ShapedParagraph::kKeptLength + 1);
    EXPECT_FALSE(layoutParagraph(c.text, 700, formats).lines.empty());
  }
}

}  // namespace
}  // namespace brivel::chat
