#include "chat/text/paragraph_layout.hpp"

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

#include "chat/text/qt_font.hpp"

namespace brivel::chat {
namespace {

constexpr char16_t kNoBreakSpace = u'\u00A0';
// Lines never get narrower than this, so an indent wider than the text still leaves room for a
// glyph per line instead of an endless loop of empty lines.
constexpr double kMinimumLineWidth = 1;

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
  line.caretOffsets.assign(static_cast<std::size_t>(paragraph.length()) + 1, metrics.width);
  line.caretOffsets.front() = 0;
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
                     std::int64_t& glyphCount) {
  for (const auto& qtRun : line.glyphRuns(from, length)) {
    const auto raw = qtRun.rawFont();
    GlyphRun run;
    run.font = {raw.familyName().toStdString(), raw.pixelSize(), raw.weight(),
                raw.style() != QFont::StyleNormal};
    run.underline = qtRun.underline();
    run.strikeOut = qtRun.strikeOut();
    const auto indexes = qtRun.glyphIndexes();
    const auto positions = qtRun.positions();
    run.glyphs.assign(indexes.begin(), indexes.end());
    run.positions.reserve(static_cast<std::size_t>(positions.size()));
    for (const auto& position : positions) run.positions.push_back({position.x(), position.y() - baseline});
    run.decorationEnd = qtRun.boundingRect().right();
    run.tint = tint;
    glyphCount += static_cast<std::int64_t>(run.glyphs.size());
    if (!run.positions.empty()) {
      const double left = run.positions.front().x;
      const double right = std::max(left, run.positions.back().x + raw.averageCharWidth());
      ink = unite(ink, RectF{left, -raw.ascent(), right - left, raw.ascent() + raw.descent()});
    }
    runs.push_back(std::move(run));
  }
}

// Untinted text takes the line's glyphs in one go; tinted text by runs of one tint, so each
// glyph run knows its colour.
std::vector<GlyphRun> lineGlyphRuns(const AttributedString& paragraph, bool hasTint,
                                    const QTextLine& line, std::optional<RectF>& ink,
                                    std::int64_t& glyphCount) {
  std::vector<GlyphRun> runs;
  if (!hasTint) {
    appendGlyphRuns(runs, line, -1, -1, TextTint::none, line.ascent(), ink, glyphCount);
    return runs;
  }
  const TextRange range{line.textStart(), line.textLength()};
  int start = range.location;
  TextTint tint = TextTint::none;
  for (const auto& run : paragraph.runs(range)) {
    if (run.attributes.tint == tint) continue;
    if (run.range.location > start) {
      appendGlyphRuns(runs, line, start, run.range.location - start, tint, line.ascent(), ink,
                      glyphCount);
    }
    start = run.range.location;
    tint = run.attributes.tint;
  }
  if (range.end() > start) {
    appendGlyphRuns(runs, line, start, range.end() - start, tint, line.ascent(), ink, glyphCount);
  }
  return runs;
}

}  // namespace

ParagraphLayout layoutParagraph(const AttributedString& paragraph, double width) {
  if (isBlockPlaceholder(paragraph)) return placeholderParagraph(paragraph);

  const bool endsWithBreak = !paragraph.isEmpty() && paragraph.at(paragraph.length() - 1) == u'\n';
  const int textLength = paragraph.length() - (endsWithBreak ? 1 : 0);
  const auto style = paragraph.isEmpty() ? std::optional<ParagraphStyle>{}
                                         : paragraph.attributesAt(0).paragraphStyle;
  const ParagraphStyle paragraphStyle = style.value_or(ParagraphStyle{});

  QString text(reinterpret_cast<const QChar*>(paragraph.text().data()), textLength);
  QList<QTextLayout::FormatRange> formats;
  const auto runs = paragraph.runs({0, std::max(textLength, 0)});
  for (const auto& run : runs) {
    QTextCharFormat format;
    const QFont font = qtFont(run.attributes.font);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setFontUnderline(run.attributes.underline);
    format.setFontStrikeOut(run.attributes.strikethrough);
    if (run.attributes.placeholder) {
      // A spacer keeps its one UTF-16 unit as a no-break space stretched to the box's width.
      const double spaceWidth = QFontMetricsF(font).horizontalAdvance(QChar(kNoBreakSpace));
      format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      format.setFontLetterSpacing(run.attributes.placeholder->width - spaceWidth);
      for (int i = run.range.location; i < run.range.end(); ++i) {
        if (text[i] == QChar(kObjectReplacementCharacter)) text[i] = QChar(kNoBreakSpace);
      }
    }
    formats.push_back({run.range.location, run.range.length, format});
  }

  const bool hasTint = std::ranges::any_of(
      runs, [](const auto& run) { return run.attributes.tint != TextTint::none; });
  QTextLayout qtLayout(text, paragraph.isEmpty() ? qtFont({}) : qtFont(paragraph.attributesAt(0).font));
  qtLayout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(Qt::AlignLeft);
  qtLayout.setTextOption(option);

  const double trailingEdge =
      paragraphStyle.tailIndent <= 0 ? width + paragraphStyle.tailIndent : paragraphStyle.tailIndent;
  ParagraphLayout layout;
  double y = 0;
  qtLayout.beginLayout();
  for (auto qtLine = qtLayout.createLine(); qtLine.isValid(); qtLine = qtLayout.createLine()) {
    const bool first = layout.lines.empty();
    const double indent = first ? paragraphStyle.firstLineHeadIndent : paragraphStyle.headIndent;
    const double available = std::max(kMinimumLineWidth, trailingEdge - indent);
    qtLine.setLineWidth(available);
    qtLine.setPosition({0, 0});

    TextLayoutLine line;
    line.range = {qtLine.textStart(), qtLine.textLength()};
    const double naturalHeight = qtLine.ascent() + qtLine.descent();
    const double extra = paragraphStyle.lineHeightMultiple > 0
                             ? naturalHeight * (paragraphStyle.lineHeightMultiple - 1)
                             : 0;
    line.ascent = qtLine.ascent() + extra;
    line.descent = qtLine.descent();
    line.leading = 0;
    line.width = qtLine.naturalTextWidth();
    double alignmentOffset = 0;
    if (paragraphStyle.alignment == TextAlignment::center) alignmentOffset = (available - line.width) / 2;
    if (paragraphStyle.alignment == TextAlignment::right) alignmentOffset = available - line.width;
    line.origin = {indent + std::max(0.0, alignmentOffset), y};
    line.caretOffsets.reserve(static_cast<std::size_t>(line.range.length) + 2);
    for (int index = line.range.location; index <= line.range.end(); ++index) {
      line.caretOffsets.push_back(qtLine.cursorToX(index));
    }
    line.glyphRuns = std::make_shared<const std::vector<GlyphRun>>(
        lineGlyphRuns(paragraph, hasTint, qtLine, line.ink, line.glyphCount));
    if (line.ink) line.ink = line.ink->offsetBy(0, line.ascent);
    y += line.height();
    layout.lines.push_back(std::move(line));
  }
  qtLayout.endLayout();

  if (endsWithBreak && !layout.lines.empty()) {
    auto& last = layout.lines.back();
    last.range.length += 1;
    last.caretOffsets.push_back(last.caretOffsets.back());
  }

  // Inline code backgrounds hug the ink of each line's piece of a span.
  for (const auto& span : paragraph.rangesOf([](const TextAttributes& a) { return a.inlineCode; })) {
    for (std::size_t index = 0; index < layout.lines.size(); ++index) {
      const auto& line = layout.lines[index];
      const int start = std::max(line.range.location, span.location);
      const int end = std::min(line.range.end(), span.end());
      if (start >= end) continue;
      const double x0 = line.offsetForIndex(start);
      const double x1 = line.offsetForIndex(end);
      RectF rect{x0, 0, std::max(0.0, x1 - x0), line.height()};
      const QFontMetricsF metrics(qtFont(paragraph.attributesAt(start).font));
      const auto inked = metrics.tightBoundingRect(text.mid(start, end - start));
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
