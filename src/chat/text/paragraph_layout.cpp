#include "chat/text/paragraph_layout.hpp"

#include <QChar>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "chat/text/bidi_turns.hpp"
#include "chat/text/emoji_sequences.hpp"
#include "chat/text/engine_text.hpp"
#include "chat/text/qt_text_formats.hpp"
#include "chat/text/simple_text_lines.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::chat {
namespace {

// Lines never get narrower than this, so an indent wider than the text still leaves room for a
// glyph per line instead of an endless loop of empty lines.
constexpr double kMinimumLineWidth = 1;
// Wide enough that no line of a transcript's text breaks.
constexpr double kUnboundedLineWidth = 1e7;

bool isBlockPlaceholder(const AttributedString& paragraph) {
  if (paragraph.isEmpty() || paragraph.at(0) != kObjectReplacementCharacter) return false;
  const auto& attributes = paragraph.attributesAt(0);
  return attributes.placeholder && (attributes.markdownTable || attributes.horizontalRule);
}

// A rule or a table stands on a line of its own with the placeholder's box and no glyph.
ParagraphLayout placeholderParagraph(const AttributedString& paragraph) {
  const auto& metrics = *paragraph.attributesAt(0).placeholder;
  TextLayoutLine line;
  line.range = {0, paragraph.length()};
  line.ascent = metrics.ascent;
  line.descent = metrics.descent;
  line.width = metrics.width;
  line.glyphCount = 1;
  std::vector<float> offsets(static_cast<std::size_t>(paragraph.length()) + 1,
                             static_cast<float>(metrics.width));
  offsets.front() = 0;
  line.caretOffsets = std::make_shared<const std::vector<float>>(std::move(offsets));
  line.glyphRuns = std::make_shared<const std::vector<GlyphRun>>();
  ParagraphLayout layout;
  layout.height = line.height();
  const auto& style = paragraph.attributesAt(0).paragraphStyle;
  layout.spacingAfter = style ? style->paragraphSpacing : 0;
  layout.lines.push_back(std::move(line));
  return layout;
}

// The glyphs of the characters [from, from + length) of `line` (everything for -1), appended to
// `runs` with `tint`.
void appendGlyphRuns(std::vector<GlyphRun>& runs, const QTextLine& line, int from, int length,
                     TextTint tint, double baseline, std::optional<RectF>& ink,
                     std::int64_t& glyphCount, QtTextFormats& formats) {
  for (const auto& qtRun : line.glyphRuns(from, length)) {
    const auto& raw = formats.facts(qtRun.rawFont());
    GlyphRun run;
    run.font = raw.key;
    run.underline = qtRun.underline();
    run.strikeOut = qtRun.strikeOut();
    const auto indexes = qtRun.glyphIndexes();
    const auto positions = qtRun.positions();
    run.glyphs.assign(indexes.begin(), indexes.end());
    run.positions.reserve(static_cast<std::size_t>(positions.size()));
    for (const auto& position : positions) {
      run.positions.push_back(
          {static_cast<float>(position.x()), static_cast<float>(position.y() - baseline)});
    }
    run.decorationEnd = qtRun.boundingRect().right();
    run.tint = tint;
    glyphCount += static_cast<std::int64_t>(run.glyphs.size());
    if (!run.positions.empty()) {
      const double left = run.positions.front().x;
      const double right = std::max(left, run.positions.back().x + raw.averageCharWidth);
      ink = unite(ink, RectF{left, -raw.ascent, right - left, raw.ascent + raw.descent});
    }
    runs.push_back(std::move(run));
  }
}

// Untinted text takes the line's glyphs in one go; tinted text by runs of one tint, so each
// glyph run knows its colour.
std::vector<GlyphRun> lineGlyphRuns(const AttributedString& paragraph, bool hasTint,
                                    const QTextLine& line, std::optional<RectF>& ink,
                                    std::int64_t& glyphCount, QtTextFormats& formats) {
  std::vector<GlyphRun> runs;
  if (!hasTint) {
    appendGlyphRuns(runs, line, -1, -1, TextTint::none, line.ascent(), ink, glyphCount, formats);
    return runs;
  }
  const TextRange range{line.textStart(), line.textLength()};
  int start = range.location;
  TextTint tint = TextTint::none;
  for (const auto& run : paragraph.runs(range)) {
    if (run.attributes.tint == tint) continue;
    if (run.range.location > start) {
      appendGlyphRuns(runs, line, start, run.range.location - start, tint, line.ascent(), ink,
                      glyphCount, formats);
    }
    start = run.range.location;
    tint = run.attributes.tint;
  }
  if (range.end() > start) {
    appendGlyphRuns(runs, line, start, range.end() - start, tint, line.ascent(), ink, glyphCount,
                    formats);
  }
  return runs;
}

// Where the text that runs left to right ends: nowhere in a paragraph that starts right to
// left, else at the first character that can turn text around. A line before that is set left
// to right with every character at the paragraph's level, whatever the paragraph holds after it.
qsizetype leftToRightEnd(const QString& text) {
  return text.isRightToLeft() ? 0 : firstTurningCharacter(text);
}

// A character that draws a glyph of its own at the pen: no mark, format or control character
// and nothing that turns text around.
bool drawsOneGlyph(char32_t code) {
  switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
      return false;
    default:
      break;
  }
  switch (QChar::direction(code)) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
      return true;
    default:
      return false;
  }
}

// Asking the engine for the caret x of each index costs a walk of the line from its start per
// index. Where every character of a left-to-right line is a cluster of its own with one glyph
// (most prose, CJK and code), the caret before a character is that glyph's pen position, so one
// pass over the glyphs gives them all. Characters inside a cluster (the low half of a surrogate
// pair) take the caret of the cluster's end, as the engine does. A ligature (fi, ffl) draws
// several characters with one glyph, and the spaces that end a wrapped line draw none: the
// engine finds where each such stretch starts (the first character whose caret is not its
// glyph's pen) and gives the carets of the characters in it. A sample from the engine guards
// the shortcut; nothing when the line is not that simple.
std::optional<std::vector<double>> caretOffsetsFromGlyphs(const QTextLayout& layout,
                                                          const QTextLine& line,
                                                          const std::vector<GlyphRun>& runs) {
  const QString text = layout.text();
  const int start = line.textStart();
  const int end = start + line.textLength();
  std::vector<double> pens;
  for (const auto& run : runs) {
    for (const auto& position : run.positions) pens.push_back(position.x);
  }
  std::sort(pens.begin(), pens.end());

  // The characters that start a cluster, each of which would have a glyph of its own.
  std::vector<int> starts;
  starts.reserve(static_cast<std::size_t>(end - start));
  for (int index = start; index < end; ++index) {
    char32_t code = text[index].unicode();
    const bool pair =
        text[index].isHighSurrogate() && index + 1 < end && text[index + 1].isLowSurrogate();
    if (pair) code = QChar::surrogateToUcs4(text[index], text[index + 1]);
    if (!drawsOneGlyph(code) || !layout.isValidCursorPosition(index)) return std::nullopt;
    starts.push_back(index);
    if (pair) ++index;
  }
  if (starts.size() < pens.size()) return std::nullopt;

  const double lineWidth = line.width();
  const auto clamped = [&](double x) { return std::clamp(x, 0.0, lineWidth); };
  std::vector<double> offsets(static_cast<std::size_t>(end - start) + 1, 0);
  const auto offset = [&](int index) -> double& {
    return offsets[static_cast<std::size_t>(index - start)];
  };
  // Character `k` sits on glyph `k - joined`, `joined` being the characters that ligatures
  // before it took in without a glyph of their own.
  const std::size_t ligatureCharacters = starts.size() - pens.size();
  std::size_t joined = 0;
  const auto onItsGlyph = [&](std::size_t k, double x) {
    return k - joined < pens.size() && x == clamped(pens[k - joined]);
  };
  std::size_t k = 0;
  while (k < starts.size()) {
    // Up to the next ligature every character is on its glyph. Which character is the first
    // one off is found by halving: every character after a ligature is off by its glyph.
    std::size_t firstOff = starts.size();
    if (joined < ligatureCharacters) {
      std::size_t low = k;
      while (low < firstOff) {
        const std::size_t middle = low + (firstOff - low) / 2;
        if (onItsGlyph(middle, line.cursorToX(starts[middle]))) {
          low = middle + 1;
        } else {
          firstOff = middle;
        }
      }
    }
    for (; k < firstOff; ++k) offset(starts[k]) = clamped(pens[k - joined]);
    if (k == starts.size()) break;
    // A ligature started on the character before; the engine places the ones it joins, up to
    // the first that starts a glyph again.
    if (k == 0) return std::nullopt;
    double x = line.cursorToX(starts[k]);
    do {
      if (++joined > ligatureCharacters) return std::nullopt;
      offset(starts[k]) = x;
      if (++k < starts.size()) x = line.cursorToX(starts[k]);
    } while (k < starts.size() && !onItsGlyph(k, x));
  }
  if (starts.size() - joined != pens.size()) return std::nullopt;
  // The caret after the last character: where every character has its glyph, the advance of
  // the whole line held to the line's width, as the engine's carets are. The spaces that end a
  // wrapped line have no glyphs and no part in that advance; the engine places it then.
  offset(end) = joined == 0 ? std::min(line.horizontalAdvance(), lineWidth) : line.cursorToX(end);
  for (int index = start + 1; index < end; ++index) {
    if (text[index].isLowSurrogate()) offset(index) = offset(index + 1);
  }
  const int middle = start + (end - start) / 2;
  if (end > start && (line.cursorToX(middle) != offset(middle) || offset(end) < offset(end - 1))) {
    return std::nullopt;
  }
  return offsets;
}

// What the engine was given for a control character or a character cut from an overlong
// cluster: nothing to draw.
bool isEngineFiller(QChar character) {
  return character == QChar(u'\u200B') || character == QChar(u'\u2060');
}

std::vector<double> caretOffsets(const QTextLayout& layout, const QTextLine& line,
                                 qsizetype leftToRightEnd, const std::vector<GlyphRun>& runs) {
  if (line.textStart() + line.textLength() <= leftToRightEnd) {
    if (auto offsets = caretOffsetsFromGlyphs(layout, line, runs)) return std::move(*offsets);
  }
  // Each query walks the line, so a line of a hundred thousand cut marks would cost its length
  // squared. A stretch of characters that draw nothing whose two ends share a caret has that
  // caret throughout: two queries for the stretch.
  const QString text = layout.text();
  const int end = line.textStart() + line.textLength();
  std::vector<double> offsets;
  offsets.reserve(static_cast<std::size_t>(line.textLength()) + 2);
  for (int index = line.textStart(); index <= end;) {
    int stretchEnd = index;
    while (stretchEnd < end && isEngineFiller(text[stretchEnd])) ++stretchEnd;
    if (stretchEnd - index >= 2) {
      const double first = line.cursorToX(index);
      if (first == line.cursorToX(stretchEnd)) {
        offsets.insert(offsets.end(), static_cast<std::size_t>(stretchEnd - index), first);
        index = stretchEnd;
        continue;
      }
    }
    for (const int last = std::max(index, stretchEnd - 1); index <= last; ++index) {
      offsets.push_back(line.cursorToX(index));
    }
  }
  return offsets;
}

bool endsWithLineBreak(const AttributedString& paragraph) {
  return !paragraph.isEmpty() && isLineBreak(paragraph.at(paragraph.length() - 1));
}

struct EngineLayoutSetUp {
  bool hasTint = false;
};

// Gives `layout` the paragraph's characters (its line break left out, placeholders as no-break
// spaces), fonts and formats, ready for breaking into lines.
EngineLayoutSetUp setUpEngineLayout(QTextLayout& layout, const AttributedString& paragraph,
                                    QtTextFormats& formats) {
  EngineLayoutSetUp setUp;
  const int textLength = paragraph.length() - (endsWithLineBreak(paragraph) ? 1 : 0);
  const auto prepared =
      engineText({paragraph.text().data(), static_cast<std::size_t>(std::max(textLength, 0))});
  QString text(reinterpret_cast<const QChar*>(prepared.data()),
               static_cast<qsizetype>(prepared.size()));
  const FontRequest layoutFont = paragraph.isEmpty() ? FontRequest{} : paragraph.attributesAt(0).font;
  QList<QTextLayout::FormatRange> ranges;
  const auto runs = paragraph.runs({0, std::max(textLength, 0)});
  ranges.reserve(static_cast<qsizetype>(runs.size()));
  for (const auto& run : runs) {
    if (run.attributes.placeholder) {
      for (int i = run.range.location; i < run.range.end(); ++i) {
        if (text[i] == QChar(kObjectReplacementCharacter)) text[i] = QChar(kNoBreakSpace);
      }
    }
    // A run in the layout's own font gets an empty format: the engine then takes the layout
    // font's resolved engines, where a font in the format would be resolved again for every item
    // and every pass over it. The range still ends an item where it did, so shaping is the same.
    const bool ownFont = run.attributes.font == layoutFont && !run.attributes.underline &&
                         !run.attributes.strikethrough && !run.attributes.placeholder;
    ranges.push_back({run.range.location, run.range.length,
                      ownFont ? QTextCharFormat() : formats.format(run.attributes)});
  }
  setUp.hasTint = std::ranges::any_of(
      runs, [](const auto& run) { return run.attributes.tint != TextTint::none; });
  // Emoji sequences get the emoji font outright: the engine's fallback takes a font per
  // character and gives symbols, and some emoji, to text fonts, which breaks a sequence into
  // separate glyphs, some of them plain. Where ranges overlap, the later one's format wins.
  bool hasEmoji = false;
  const std::u16string_view characters(paragraph.text().data(),
                                       static_cast<std::size_t>(std::max(textLength, 0)));
  for (const auto& sequence : emojiSequences(characters)) {
    joinSelectorsForEngine({reinterpret_cast<char16_t*>(text.data()) + sequence.location,
                            static_cast<std::size_t>(sequence.length)});
    for (const auto& run : paragraph.runs(sequence)) {
      const auto& emojiFont = formats.emojiFont(run.attributes.font);
      if (!emojiFont) continue;
      auto attributes = run.attributes;
      attributes.font = *emojiFont;
      ranges.push_back({run.range.location, run.range.length, formats.format(attributes)});
      hasEmoji = true;
    }
  }

  layout.setText(text);
  layout.setFont(formats.font(layoutFont));
  // Text in the layout's own font needs no formats; without them the engine keeps using the
  // font's resolved engines instead of resolving a copy of the font for every item.
  const bool plain = runs.size() <= 1 && std::ranges::none_of(runs, [](const auto& run) {
                       return run.attributes.underline || run.attributes.strikethrough ||
                              run.attributes.placeholder;
                     });
  if (!plain || hasEmoji) layout.setFormats(ranges);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(Qt::AlignLeft);
  // Left to find the direction itself, the engine scans the text up to its first strong
  // character on every caret and tab query, which makes a long line of tabs or punctuation cost
  // its length squared; the direction it would find is settled here once.
  option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(option);
  return setUp;
}

// The paragraph's lines as the platform's engine breaks and shapes them, unplaced: origin 0,
// the fonts' own ascent, ink from the baseline. The engine shapes as it breaks, a stretch of a
// few thousand characters at a time, so a stop is seen within about a line's work.
std::vector<TextLayoutLine> engineLines(const AttributedString& paragraph, double firstWidth,
                                        double width, QtTextFormats& formats,
                                        const std::stop_token& stop) {
  QTextLayout qtLayout;
  const auto setUp = setUpEngineLayout(qtLayout, paragraph, formats);
  const auto simpleEnd = leftToRightEnd(qtLayout.text());
  std::vector<TextLayoutLine> lines;
  std::vector<std::vector<double>> offsets;
  qtLayout.beginLayout();
  for (auto qtLine = qtLayout.createLine(); qtLine.isValid(); qtLine = qtLayout.createLine()) {
    if (stop.stop_requested()) throw platform::CancellationError();
    qtLine.setLineWidth(lines.empty() ? firstWidth : width);
    qtLine.setPosition({0, 0});
    TextLayoutLine line;
    line.range = {qtLine.textStart(), qtLine.textLength()};
    line.ascent = qtLine.ascent();
    line.descent = qtLine.descent();
    line.width = qtLine.naturalTextWidth();
    auto glyphRuns =
        lineGlyphRuns(paragraph, setUp.hasTint, qtLine, line.ink, line.glyphCount, formats);
    offsets.push_back(caretOffsets(qtLayout, qtLine, simpleEnd, glyphRuns));
    line.glyphRuns = std::make_shared<const std::vector<GlyphRun>>(std::move(glyphRuns));
    lines.push_back(std::move(line));
  }
  qtLayout.endLayout();
  // The closing line break takes the caret of the last line's end.
  if (endsWithLineBreak(paragraph) && !lines.empty()) {
    lines.back().range.length += 1;
    offsets.back().push_back(offsets.back().back());
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const auto& lineOffsets = offsets[index];
    lines[index].caretOffsets =
        std::make_shared<const std::vector<float>>(lineOffsets.begin(), lineOffsets.end());
  }
  return lines;
}

}  // namespace

double singleLineParagraphWidth(const AttributedString& paragraph, QtTextFormats& formats) {
  if (isBlockPlaceholder(paragraph)) return paragraph.attributesAt(0).placeholder->width;
  if (const auto width = simpleTextWidth(paragraph, kUnboundedLineWidth, formats)) return *width;
  QTextLayout qtLayout;
  (void)setUpEngineLayout(qtLayout, paragraph, formats);
  double width = 0;
  qtLayout.beginLayout();
  for (auto qtLine = qtLayout.createLine(); qtLine.isValid(); qtLine = qtLayout.createLine()) {
    qtLine.setLineWidth(kUnboundedLineWidth);
    width = std::max(width, qtLine.naturalTextWidth());
  }
  qtLayout.endLayout();
  return width;
}

ParagraphLayout layoutParagraph(const AttributedString& paragraph, double width,
                                QtTextFormats& formats, TextEngine engine,
                                const std::stop_token& stop) {
  if (isBlockPlaceholder(paragraph)) return placeholderParagraph(paragraph);

  const auto style = paragraph.isEmpty() ? std::optional<ParagraphStyle>{}
                                         : paragraph.attributesAt(0).paragraphStyle;
  const ParagraphStyle paragraphStyle = style.value_or(ParagraphStyle{});
  const double trailingEdge =
      paragraphStyle.tailIndent <= 0 ? width + paragraphStyle.tailIndent : paragraphStyle.tailIndent;
  const auto available = [&](bool first) {
    const double indent = first ? paragraphStyle.firstLineHeadIndent : paragraphStyle.headIndent;
    return std::max(kMinimumLineWidth, trailingEdge - indent);
  };
  std::optional<std::vector<TextLayoutLine>> lines;
  if (engine == TextEngine::automatic) {
    lines = simpleTextLines(paragraph, available(true), available(false), formats, stop);
  }
  if (!lines) lines = engineLines(paragraph, available(true), available(false), formats, stop);

  ParagraphLayout layout;
  double y = 0;
  for (auto& line : *lines) {
    const bool first = layout.lines.empty();
    const double indent = first ? paragraphStyle.firstLineHeadIndent : paragraphStyle.headIndent;
    const double naturalHeight = line.ascent + line.descent;
    const double extra = paragraphStyle.lineHeightMultiple > 0
                             ? naturalHeight * (paragraphStyle.lineHeightMultiple - 1)
                             : 0;
    line.ascent += extra;
    double alignmentOffset = 0;
    if (paragraphStyle.alignment == TextAlignment::center)
      alignmentOffset = (available(first) - line.width) / 2;
    if (paragraphStyle.alignment == TextAlignment::right)
      alignmentOffset = available(first) - line.width;
    line.origin = {indent + std::max(0.0, alignmentOffset), y};
    if (line.ink) line.ink = line.ink->offsetBy(0, line.ascent);
    y += line.height();
    layout.lines.push_back(std::move(line));
  }

  // Inline code backgrounds hug the ink of each line's piece of a span.
  const std::u16string_view text = paragraph.text();
  for (const auto& span : paragraph.rangesOf([](const TextAttributes& a) { return a.inlineCode; })) {
    for (std::size_t index = 0; index < layout.lines.size(); ++index) {
      const auto& line = layout.lines[index];
      const int start = std::max(line.range.location, span.location);
      const int end = std::min(line.range.end(), span.end());
      if (start >= end) continue;
      const double x0 = line.offsetForIndex(start);
      const double x1 = line.offsetForIndex(end);
      RectF rect{x0, 0, std::max(0.0, x1 - x0), line.height()};
      const auto inked = formats.inkBounds(
          paragraph.attributesAt(start).font,
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
      if (inked.height() > 0 && inked.width() > 0) {
        rect = {x0 + inked.x(), line.ascent + inked.y(), inked.width(), inked.height()};
      }
      layout.inlineCode.push_back({index, rect});
    }
  }

  layout.height = y;
  layout.spacingAfter = paragraphStyle.paragraphSpacing;
  return layout;
}

}  // namespace brivel::chat
