#include "chat/text/simple_text_lines.hpp"

#include <QChar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <memory>
#include <string_view>

#include "chat/text/emoji_sequences.hpp"
#include "chat/text/qt_text_formats.hpp"
#include "chat/text/shaped_paragraph.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::chat {
namespace {

using Piece = ShapedParagraph::Piece;

// Characters that shape one by one, left to right, with no mark to attach and no break or
// spacing rule beyond the space: the scripts and symbols of most prose and code.
bool isSimpleCharacter(char16_t c) {
  if (c >= u' ' && c <= u'~') return true;
  if (c < 0xA1) return false;        // controls, tab, no-break space
  if (c <= 0x2FF) return c != 0xAD;  // Latin; the soft hyphen breaks words
  if (c < 0x370) return false;       // combining marks
  if (c <= 0x482) return true;       // Greek, Cyrillic
  if (c < 0x48A) return false;       // Cyrillic combining marks
  if (c <= 0x52F) return true;
  if (c >= 0x2010 && c <= 0x2027) return true;  // dashes, quotes, bullets, ellipsis
  if (c >= 0x2030 && c <= 0x205E) return true;
  if (c >= 0x20A0 && c <= 0x20C0) return true;  // currency
  if (c >= 0x2100 && c <= 0x22FF) return true;  // letterlike, arrows, mathematics
  return c >= 0x2500 && c <= 0x25FF;            // box drawing, shapes
}

// Marks which units are set in the emoji font; false when some character falls outside the
// simple scripts and emoji. Where there are emoji, marks where their user-perceived characters
// start, which only they (and their joiners) make longer than a unit.
bool classifyUnits(ShapedParagraph& shaped, std::u16string_view text) {
  const auto emoji = emojiSequences(text);
  for (const auto& range : emoji) {
    for (int index = range.location; index < range.end(); ++index) {
      shaped.units[static_cast<std::size_t>(index)].emoji = true;
    }
  }
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    const bool simple = unit == kObjectReplacementCharacter || isSimpleCharacter(unit);
    if (!simple && !shaped.units[index].emoji) return false;
  }
  if (emoji.empty()) return true;
  for (auto& unit : shaped.units) unit.graphemeStart = false;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                             reinterpret_cast<const QChar*>(text.data()),
                             static_cast<qsizetype>(text.size()));
  for (auto at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    shaped.units[static_cast<std::size_t>(at)].graphemeStart = true;
  }
  shaped.units.front().graphemeStart = true;
  return true;
}

std::size_t fontIndex(ShapedParagraph& shaped, const FontRequest& request, QtTextFormats& formats) {
  const auto found = std::ranges::find(shaped.requests, request);
  if (found != shaped.requests.end())
    return static_cast<std::size_t>(found - shaped.requests.begin());
  shaped.requests.push_back(request);
  shaped.fonts.push_back(formats.facts(request));
  return shaped.requests.size() - 1;
}

void appendPiece(ShapedParagraph& shaped, int start, int end, std::size_t font,
                 const TextAttributes& attributes) {
  shaped.pieces.push_back(
      {start, end, font, attributes.underline, attributes.strikethrough, attributes.tint});
}

// A spacer: the no-break space the engine sets for it, stretched to the spacer's width.
void appendSpacer(ShapedParagraph& shaped, int index, std::size_t font,
                  const TextAttributes& attributes, std::uint32_t space, double& pen) {
  appendPiece(shaped, index, index + 1, font, attributes);
  shaped.glyphs.push_back(
      {space, index, static_cast<std::uint32_t>(shaped.pieces.size() - 1), {pen, 0}});
  shaped.units[static_cast<std::size_t>(index)].clusterStart = true;
  pen += attributes.placeholder->width;
  shaped.units[static_cast<std::size_t>(index) + 1].pen = pen;
}

// Marks the engine's line break opportunities and counts them; spacers break as the no-break
// spaces it sets.
std::size_t findBreakOpportunities(ShapedParagraph& shaped, std::u16string_view text) {
  if (text.find(kObjectReplacementCharacter) != std::u16string_view::npos) {
    shaped.breakingText.assign(text);
    std::ranges::replace(shaped.breakingText, kObjectReplacementCharacter, kNoBreakSpace);
    text = shaped.breakingText;
  }
  const auto length = static_cast<qsizetype>(text.size());
  if (shaped.breakAnalysis.size() < text.size() + 1) shaped.breakAnalysis.resize(text.size() + 1);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, reinterpret_cast<const QChar*>(text.data()),
                             length, shaped.breakAnalysis.data(),
                             static_cast<qsizetype>(shaped.breakAnalysis.size()));
  std::size_t count = 0;
  for (auto at = finder.toNextBoundary(); at > 0 && at < length; at = finder.toNextBoundary()) {
    shaped.units[static_cast<std::size_t>(at)].breakBefore = true;
    ++count;
  }
  return count;
}

// Shapes the word [start, end) of a run, its emoji in the emoji font, from `pen` on.
bool shapeWord(ShapedParagraph& shaped, std::u16string_view text, int start, int end,
               const TextAttributes& attributes, double& pen, QtTextFormats& formats) {
  for (int from = start; from < end;) {
    const bool emoji = shaped.units[static_cast<std::size_t>(from)].emoji;
    int to = from + 1;
    while (to < end && shaped.units[static_cast<std::size_t>(to)].emoji == emoji) ++to;
    FontRequest request = attributes.font;
    if (emoji) {
      const auto& emojiFont = formats.emojiFont(attributes.font);
      if (!emojiFont) return false;
      request = *emojiFont;
    }
    const auto font = fontIndex(shaped, request, formats);
    const auto& shapedText = formats.shape(
        request, text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    if (!shapedText.complete) return false;
    appendPiece(shaped, from, to, font, attributes);
    const auto piece = static_cast<std::uint32_t>(shaped.pieces.size() - 1);
    for (const auto& glyph : shapedText.glyphs) {
      shaped.glyphs.push_back(
          {glyph.index, from + glyph.cluster, piece, {pen + glyph.position.x, glyph.position.y}});
      shaped.units[static_cast<std::size_t>(from + glyph.cluster)].clusterStart = true;
    }
    for (int index = from + 1; index <= to; ++index) {
      shaped.units[static_cast<std::size_t>(index)].pen =
          pen + shapedText.carets[static_cast<std::size_t>(index - from)];
    }
    pen = shaped.pen(to);
    from = to;
  }
  return true;
}

// Shapes the paragraph word by word (each stretch between break opportunities within a run of
// one attribute set); nothing when some character falls outside the simple scripts or its font.
// Gives up between words once `stop` is requested.
bool shapeParagraph(ShapedParagraph& shaped, const AttributedString& paragraph, int length,
                    QtTextFormats& formats, const std::stop_token& stop) {
  const std::u16string_view text(paragraph.text().data(), static_cast<std::size_t>(length));
  shaped.reset(text.size());
  if (!classifyUnits(shaped, text)) return false;
  shaped.glyphs.reserve(text.size());
  const auto runs = paragraph.runs({0, length});
  shaped.pieces.reserve(findBreakOpportunities(shaped, text) + 2 * runs.size());
  double pen = 0;
  for (const auto& run : runs) {
    const auto& attributes = run.attributes;
    const auto font = fontIndex(shaped, attributes.font, formats);
    const auto runText = text.substr(static_cast<std::size_t>(run.range.location),
                                     static_cast<std::size_t>(run.range.length));
    const bool objects = runText.find(kObjectReplacementCharacter) != std::u16string_view::npos;
    if (attributes.placeholder) {
      const auto& space = formats.shape(attributes.font, std::u16string_view(&kNoBreakSpace, 1));
      const bool spacers = std::ranges::all_of(
          runText, [](char16_t unit) { return unit == kObjectReplacementCharacter; });
      if (!space.complete || space.glyphs.size() != 1 || !spacers) return false;
      for (int index = run.range.location; index < run.range.end(); ++index) {
        appendSpacer(shaped, index, font, attributes, space.glyphs.front().index, pen);
      }
      continue;
    }
    if (objects) return false;
    for (int start = run.range.location; start < run.range.end();) {
      if (stop.stop_requested()) throw platform::CancellationError();
      int end = start + 1;
      while (end < run.range.end() && !shaped.units[static_cast<std::size_t>(end)].breakBefore)
        ++end;
      if (!shapeWord(shaped, text, start, end, attributes, pen, formats)) return false;
      start = end;
    }
  }
  return true;
}

// How far the ink of the last glyph before `end` reaches past its advance, which the engine
// counts in a line's width when the line ends there.
double overhangBefore(const ShapedParagraph& shaped, int end, QtTextFormats& formats) {
  const auto glyph = shaped.glyphAt(end);
  if (glyph == 0) return 0;
  const auto& last = shaped.glyphs[glyph - 1];
  return formats.rightOverhang(shaped.requests[shaped.pieces[last.piece].font], last.index);
}

struct LineBreaker {
  const std::u16string_view text;
  const ShapedParagraph& shaped;
  const double firstWidth;
  const double width;
  QtTextFormats& formats;
  std::vector<TextRange> lines;

  [[nodiscard]] double pen(int index) const { return shaped.pen(index); }
  [[nodiscard]] double available() const { return lines.empty() ? firstWidth : width; }
  [[nodiscard]] int visibleEnd(int start, int end) const {
    while (end > start && text[static_cast<std::size_t>(end - 1)] == u' ') --end;
    return end;
  }
  [[nodiscard]] bool clusterStart(int index) const {
    return shaped.units[static_cast<std::size_t>(index)].clusterStart;
  }

  [[nodiscard]] bool graphemeStart(int index) const {
    return shaped.units[static_cast<std::size_t>(index)].graphemeStart;
  }
  [[nodiscard]] bool fits(int start, int end) const { return pen(end) - pen(start) <= available(); }

  // Where a word starting a line and too wide for it is cut: before the last user-perceived
  // character that still fits, and after one at least; inside a character wider than the line
  // (emoji joined without end) before the last glyph cluster that fits. Each scan stops at the
  // line's edge, so that cutting a huge word costs its length once.
  [[nodiscard]] int cutBefore(int start, int visible) const {
    int cut = start + 1;
    while (cut < visible && !(clusterStart(cut) && graphemeStart(cut)) && fits(start, cut)) ++cut;
    const bool withinCharacter = cut < visible && !(clusterStart(cut) && graphemeStart(cut));
    if (withinCharacter) {
      cut = start + 1;
      while (cut < visible && !clusterStart(cut)) ++cut;
    }
    for (int next = cut + 1; next < visible; ++next) {
      if (!clusterStart(next) || !(withinCharacter || graphemeStart(next))) continue;
      if (!fits(start, next)) break;
      cut = next;
    }
    return cut;
  }

  // As the platform's engine does: a word joins the line when the line up to its last glyph,
  // the ink past that glyph included, fits; the spaces after it may hang past the edge. A word
  // wider than a line of its own is cut before the last cluster that still fits.
  std::vector<TextRange> breakLines() {
    const int length = static_cast<int>(text.size());
    int lineStart = 0;
    int lineEnd = 0;
    for (int start = 0; start < length;) {
      int end = start + 1;
      while (end < length && !shaped.units[static_cast<std::size_t>(end)].breakBefore) ++end;
      const int visible = visibleEnd(start, end);
      const double overhang = visible > start ? overhangBefore(shaped, visible, formats) : 0;
      while (visible > start) {
        if (lineEnd > lineStart) {
          if (pen(visible) - pen(lineStart) + overhang <= available()) break;
          lines.push_back({lineStart, lineEnd - lineStart});
          lineStart = start;
          continue;
        }
        if (pen(visible) - pen(start) + overhang <= available()) break;
        const int cut = cutBefore(start, visible);
        lines.push_back({start, cut - start});
        lineStart = start = lineEnd = cut;
      }
      lineEnd = end;
      start = end;
    }
    // A word cut up to the paragraph's end leaves nothing for another line.
    if (lineStart < length || lines.empty()) lines.push_back({lineStart, length - lineStart});
    return std::move(lines);
  }
};

double lineWidth(const ShapedParagraph& shaped, TextRange range, int visible,
                 QtTextFormats& formats) {
  double width = shaped.pen(visible) - shaped.pen(range.location);
  // A line that ends in a glyph reaches as far as that glyph's ink.
  if (visible == range.end() && visible > range.location) {
    width += overhangBefore(shaped, visible, formats);
  }
  return width;
}

TextLayoutLine makeLine(const ShapedParagraph& shaped, TextRange range, int visible,
                        double available, bool lineBreak, const FontRequest& emptyLineFont,
                        QtTextFormats& formats) {
  TextLayoutLine line;
  line.range = range;
  const double start = shaped.pen(range.location);
  line.width = lineWidth(shaped, range, visible, formats);

  const auto first = shaped.glyphAt(range.location);
  const auto end = shaped.glyphAt(range.end());
  const auto drawn = shaped.glyphAt(visible);
  // The line's height comes from every font it sets, closing spaces too.
  for (auto glyph = first; glyph < end; ++glyph) {
    const auto& facts = *shaped.fonts[shaped.pieces[shaped.glyphs[glyph].piece].font];
    line.ascent = std::max(line.ascent, facts.ascent);
    line.descent = std::max(line.descent, facts.descent);
  }
  if (range.length == 0) {
    const auto facts = formats.facts(emptyLineFont);
    line.ascent = facts->ascent;
    line.descent = facts->descent;
  }

  // The closing spaces of a wrapped line draw nothing. A run is the glyphs that draw alike;
  // the runs and their glyphs are counted first and reserved as they are, since the layout keeps
  // them while its row stays near the viewport.
  const auto pieceOf = [&](std::size_t glyph) -> const Piece& {
    return shaped.pieces[shaped.glyphs[glyph].piece];
  };
  const auto runEnd = [&](std::size_t glyph) {
    const auto& runPiece = pieceOf(glyph);
    auto next = glyph + 1;
    while (next < drawn && runPiece.drawsLike(pieceOf(next))) ++next;
    return next;
  };
  std::size_t runCount = 0;
  for (auto glyph = first; glyph < drawn; glyph = runEnd(glyph)) ++runCount;
  auto runs = std::make_shared<std::vector<GlyphRun>>();
  runs->reserve(runCount);
  std::vector<std::size_t> runFonts;
  runFonts.reserve(runCount);
  for (auto glyph = first; glyph < drawn;) {
    const auto& runPiece = pieceOf(glyph);
    const auto runStop = runEnd(glyph);
    GlyphRun run;
    run.font = shaped.fonts[runPiece.font]->key;
    run.underline = runPiece.underline;
    run.strikeOut = runPiece.strikeOut;
    run.tint = runPiece.tint;
    run.glyphs.reserve(runStop - glyph);
    run.positions.reserve(runStop - glyph);
    for (; glyph < runStop; ++glyph) {
      const auto& record = shaped.glyphs[glyph];
      run.glyphs.push_back(record.index);
      run.positions.push_back(
          {static_cast<float>(record.position.x - start), static_cast<float>(record.position.y)});
      run.decorationEnd = shaped.pen(std::min(pieceOf(glyph).end, visible)) - start;
    }
    runs->push_back(std::move(run));
    runFonts.push_back(runPiece.font);
  }
  for (std::size_t r = 0; r < runs->size(); ++r) {
    const auto& run = (*runs)[r];
    const auto& facts = *shaped.fonts[runFonts[r]];
    const double left = run.positions.front().x;
    const double right = std::max(left, run.positions.back().x + facts.averageCharWidth);
    line.ink =
        unite(line.ink, RectF{left, -facts.ascent, right - left, facts.ascent + facts.descent});
    line.glyphCount += static_cast<std::int64_t>(run.glyphs.size());
  }
  line.glyphRuns = std::move(runs);

  // The closing line break takes the caret of the line's end.
  std::vector<float> carets(static_cast<std::size_t>(range.length) + (lineBreak ? 2 : 1));
  for (int index = range.location; index <= range.end(); ++index) {
    carets[static_cast<std::size_t>(index - range.location)] =
        static_cast<float>(std::clamp(shaped.pen(index) - start, 0.0, available));
  }
  if (lineBreak) {
    carets.back() = carets[carets.size() - 2];
    line.range.length += 1;
  }
  line.caretOffsets = std::make_shared<const std::vector<float>>(std::move(carets));
  return line;
}

// Gives the room of one huge paragraph back however its layout ends, a stopped one included.
class TrimmedAfterUse {
 public:
  explicit TrimmedAfterUse(ShapedParagraph& shaped) : shaped_(shaped) {}
  ~TrimmedAfterUse() { shaped_.trim(); }
  TrimmedAfterUse(const TrimmedAfterUse&) = delete;
  TrimmedAfterUse& operator=(const TrimmedAfterUse&) = delete;

 private:
  ShapedParagraph& shaped_;
};

// Shapes and breaks `paragraph` as simpleTextLines does and calls `perLine(shaped, index,
// range, visible, isLast)` for each line; false when the text needs the engine.
template <class PerLine>
bool forEachSimpleLine(const AttributedString& paragraph, double firstWidth, double width,
                       QtTextFormats& formats, const std::stop_token& stop,
                       const PerLine& perLine) {
  const bool lineBreak = !paragraph.isEmpty() && isLineBreak(paragraph.at(paragraph.length() - 1));
  const int length = paragraph.length() - (lineBreak ? 1 : 0);
  auto& shaped = formats.paragraphBuffers();
  const TrimmedAfterUse trimmed(shaped);
  if (!shapeParagraph(shaped, paragraph, length, formats, stop)) return false;
  const std::u16string_view text(paragraph.text().data(), static_cast<std::size_t>(length));
  LineBreaker breaker{text, shaped, firstWidth, width, formats, {}};
  const auto ranges = breaker.breakLines();
  for (std::size_t index = 0; index < ranges.size(); ++index) {
    if (stop.stop_requested()) throw platform::CancellationError();
    const auto& range = ranges[index];
    // Only a line that wraps leaves its closing spaces out; the paragraph's last keeps them.
    const bool last = index + 1 == ranges.size();
    const int visible = last ? length : breaker.visibleEnd(range.location, range.end());
    perLine(shaped, index, range, visible, last);
  }
  return true;
}

}  // namespace

std::optional<std::vector<TextLayoutLine>> simpleTextLines(const AttributedString& paragraph,
                                                           double firstWidth, double width,
                                                           QtTextFormats& formats,
                                                           const std::stop_token& stop) {
  const bool lineBreak = !paragraph.isEmpty() && isLineBreak(paragraph.at(paragraph.length() - 1));
  const FontRequest emptyLineFont =
      paragraph.isEmpty() ? FontRequest{} : paragraph.attributesAt(0).font;
  std::vector<TextLayoutLine> lines;
  const bool isSimple =
      forEachSimpleLine(paragraph, firstWidth, width, formats, stop,
                        [&](const ShapedParagraph& shaped, std::size_t index, TextRange range,
                            int visible, bool last) {
                          const double available = index == 0 ? firstWidth : width;
                          lines.push_back(makeLine(shaped, range, visible, available,
                                                   last && lineBreak, emptyLineFont, formats));
                        });
  if (!isSimple) return std::nullopt;
  return lines;
}

std::optional<double> simpleTextWidth(const AttributedString& paragraph, double width,
                                      QtTextFormats& formats) {
  double widest = 0;
  const bool isSimple = forEachSimpleLine(
      paragraph, width, width, formats, {},
      [&](const ShapedParagraph& shaped, std::size_t, TextRange range, int visible, bool) {
        widest = std::max(widest, lineWidth(shaped, range, visible, formats));
      });
  if (!isSimple) return std::nullopt;
  return widest;
}

}  // namespace brivel::chat
