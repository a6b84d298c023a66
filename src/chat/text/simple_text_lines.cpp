#include "chat/text/simple_text_lines.hpp"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <memory>
#include <string_view>

#include "chat/text/qt_text_formats.hpp"

namespace brivel::chat {
namespace {

// Characters that shape one by one, left to right, with no mark to attach and no break or
// spacing rule beyond the space: the scripts and symbols of most prose and code.
bool isSimpleCharacter(char16_t c) {
  if (c >= u' ' && c <= u'~') return true;
  if (c < 0xA1) return false;  // controls, tab, no-break space
  if (c <= 0x2FF) return c != 0xAD;  // Latin; the soft hyphen breaks words
  if (c < 0x370) return false;  // combining marks
  if (c <= 0x482) return true;  // Greek, Cyrillic
  if (c < 0x48A) return false;  // Cyrillic combining marks
  if (c <= 0x52F) return true;
  if (c >= 0x2010 && c <= 0x2027) return true;  // dashes, quotes, bullets, ellipsis
  if (c >= 0x2030 && c <= 0x205E) return true;
  if (c >= 0x20A0 && c <= 0x20C0) return true;  // currency
  if (c >= 0x2100 && c <= 0x22FF) return true;  // letterlike, arrows, mathematics
  return c >= 0x2500 && c <= 0x25FF;            // box drawing, shapes
}

struct Piece {
  int start = 0;
  int end = 0;
  std::size_t font = 0;
  bool underline = false;
  bool strikeOut = false;
  TextTint tint = TextTint::none;
  std::size_t firstGlyph = 0;
  bool drawsLike(const Piece& other) const {
    return font == other.font && underline == other.underline && strikeOut == other.strikeOut &&
           tint == other.tint;
  }
};

struct ShapedParagraph {
  // The caret of each index were the paragraph set on one line; a line's carets are these less
  // the caret of its start.
  std::vector<double> pens;
  // Where a word too long for a line may be cut: before a cluster.
  std::vector<bool> clusterStarts;
  std::vector<bool> breaksBefore;
  std::vector<Piece> pieces;
  std::vector<FontRequest> requests;
  std::vector<QtTextFormats::RawFontFacts> fonts;
  std::vector<std::uint32_t> glyphs;
  std::vector<PointF> positions;
  std::vector<int> clusters;
};

std::size_t fontIndex(ShapedParagraph& shaped, const FontRequest& request, QtTextFormats& formats) {
  const auto found = std::ranges::find(shaped.requests, request);
  if (found != shaped.requests.end()) return static_cast<std::size_t>(found - shaped.requests.begin());
  shaped.requests.push_back(request);
  shaped.fonts.push_back(formats.facts(request));
  return shaped.requests.size() - 1;
}

// A spacer: the no-break space the engine sets for it, stretched to the spacer's width.
void appendSpacer(ShapedParagraph& shaped, int index, std::size_t font, const TextAttributes& attributes,
                  const ShapedText& space, double& pen) {
  shaped.pieces.push_back({index, index + 1, font, attributes.underline, attributes.strikethrough,
                           attributes.tint, shaped.glyphs.size()});
  shaped.glyphs.push_back(space.glyphs.front());
  shaped.positions.push_back({pen, 0});
  shaped.clusters.push_back(index);
  shaped.clusterStarts[static_cast<std::size_t>(index)] = true;
  pen += attributes.placeholder->width;
  shaped.pens[static_cast<std::size_t>(index) + 1] = pen;
}

// Shapes the paragraph word by word (each stretch between break opportunities within a run of
// one attribute set); nothing when some character falls outside the simple scripts or its font.
std::optional<ShapedParagraph> shapeParagraph(const AttributedString& paragraph, int length,
                                              QtTextFormats& formats) {
  const std::u16string_view text(paragraph.text().data(), static_cast<std::size_t>(length));
  // Spacers break lines as the no-break spaces the engine sets for them.
  std::u16string breakingText(text);
  for (auto& unit : breakingText) {
    if (unit == kObjectReplacementCharacter) {
      unit = kNoBreakSpace;
    } else if (!isSimpleCharacter(unit)) {
      return std::nullopt;
    }
  }
  ShapedParagraph shaped;
  const auto count = static_cast<std::size_t>(length);
  shaped.pens.assign(count + 1, 0);
  shaped.clusterStarts.assign(count + 1, false);
  shaped.breaksBefore.assign(count + 1, false);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line,
                             reinterpret_cast<const QChar*>(breakingText.data()), length);
  for (auto at = finder.toNextBoundary(); at > 0 && at < length; at = finder.toNextBoundary()) {
    shaped.breaksBefore[static_cast<std::size_t>(at)] = true;
  }
  double pen = 0;
  for (const auto& run : paragraph.runs({0, length})) {
    const auto& attributes = run.attributes;
    const auto font = fontIndex(shaped, attributes.font, formats);
    if (attributes.placeholder) {
      const auto& space = formats.shape(attributes.font, std::u16string_view(&kNoBreakSpace, 1));
      if (!space.complete || space.glyphs.size() != 1) return std::nullopt;
      for (int index = run.range.location; index < run.range.end(); ++index) {
        if (text[static_cast<std::size_t>(index)] != kObjectReplacementCharacter) return std::nullopt;
        appendSpacer(shaped, index, font, attributes, space, pen);
      }
      continue;
    }
    const auto runText = text.substr(static_cast<std::size_t>(run.range.location),
                                     static_cast<std::size_t>(run.range.length));
    if (runText.find(kObjectReplacementCharacter) != std::u16string_view::npos) return std::nullopt;
    for (int start = run.range.location; start < run.range.end();) {
      int end = start + 1;
      while (end < run.range.end() && !shaped.breaksBefore[static_cast<std::size_t>(end)]) ++end;
      const auto& word = formats.shape(attributes.font, text.substr(static_cast<std::size_t>(start),
                                                                    static_cast<std::size_t>(end - start)));
      if (!word.complete) return std::nullopt;
      shaped.pieces.push_back({start, end, font, attributes.underline, attributes.strikethrough,
                               attributes.tint, shaped.glyphs.size()});
      for (std::size_t k = 0; k < word.glyphs.size(); ++k) {
        shaped.glyphs.push_back(word.glyphs[k]);
        shaped.positions.push_back({pen + word.positions[k].x, word.positions[k].y});
        shaped.clusters.push_back(start + word.clusters[k]);
        shaped.clusterStarts[static_cast<std::size_t>(start + word.clusters[k])] = true;
      }
      for (int index = start + 1; index <= end; ++index) {
        shaped.pens[static_cast<std::size_t>(index)] = pen + word.carets[static_cast<std::size_t>(index - start)];
      }
      pen = shaped.pens[static_cast<std::size_t>(end)];
      start = end;
    }
  }
  return shaped;
}

// How far the ink of the last glyph before `end` reaches past its advance, which the engine
// counts in a line's width when the line ends there.
double overhangBefore(const ShapedParagraph& shaped, int end, QtTextFormats& formats) {
  const auto glyph = std::ranges::lower_bound(shaped.clusters, end) - shaped.clusters.begin();
  if (glyph == 0) return 0;
  const auto last = static_cast<std::size_t>(glyph - 1);
  const auto piece = std::ranges::find_if(shaped.pieces, [&](const Piece& p) {
    return p.start <= shaped.clusters[last] && shaped.clusters[last] < p.end;
  });
  return formats.rightOverhang(shaped.requests[piece->font], shaped.glyphs[last]);
}

struct LineBreaker {
  const std::u16string_view text;
  const ShapedParagraph& shaped;
  const double firstWidth;
  const double width;
  QtTextFormats& formats;
  std::vector<TextRange> lines;

  [[nodiscard]] double pen(int index) const { return shaped.pens[static_cast<std::size_t>(index)]; }
  [[nodiscard]] double available() const { return lines.empty() ? firstWidth : width; }
  [[nodiscard]] int visibleEnd(int start, int end) const {
    while (end > start && text[static_cast<std::size_t>(end - 1)] == u' ') --end;
    return end;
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
      while (end < length && !shaped.breaksBefore[static_cast<std::size_t>(end)]) ++end;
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
        int cut = start + 1;
        while (cut < visible && !shaped.clusterStarts[static_cast<std::size_t>(cut)]) ++cut;
        for (int next = cut + 1; next < visible; ++next) {
          if (!shaped.clusterStarts[static_cast<std::size_t>(next)]) continue;
          if (pen(next) - pen(start) > available()) break;
          cut = next;
        }
        lines.push_back({start, cut - start});
        lineStart = start = lineEnd = cut;
      }
      lineEnd = end;
      start = end;
    }
    lines.push_back({lineStart, length - lineStart});
    return std::move(lines);
  }
};

TextLayoutLine makeLine(const ShapedParagraph& shaped, TextRange range, int visible,
                        double available, std::size_t& glyph, const FontRequest& emptyLineFont,
                        QtTextFormats& formats) {
  TextLayoutLine line;
  line.range = range;
  const double start = shaped.pens[static_cast<std::size_t>(range.location)];
  line.width = shaped.pens[static_cast<std::size_t>(visible)] - start;
  // A line that ends in a glyph reaches as far as that glyph's ink.
  if (visible == range.end() && visible > range.location) {
    line.width += overhangBefore(shaped, visible, formats);
  }

  // The line's height comes from every font it sets, closing spaces too.
  for (const auto& piece : shaped.pieces) {
    if (piece.end <= range.location || piece.start >= range.end()) continue;
    line.ascent = std::max(line.ascent, shaped.fonts[piece.font].ascent);
    line.descent = std::max(line.descent, shaped.fonts[piece.font].descent);
  }
  if (range.length == 0) {
    const auto& facts = formats.facts(emptyLineFont);
    line.ascent = facts.ascent;
    line.descent = facts.descent;
  }

  auto runs = std::make_shared<std::vector<GlyphRun>>();
  std::vector<std::size_t> runFonts;
  std::size_t piece = 0;
  const Piece* runPiece = nullptr;
  for (; glyph < shaped.glyphs.size() && shaped.clusters[glyph] < range.end(); ++glyph) {
    const int cluster = shaped.clusters[glyph];
    while (shaped.pieces[piece].end <= cluster) ++piece;
    // The closing spaces of a line draw nothing.
    if (cluster >= visible) continue;
    const auto& current = shaped.pieces[piece];
    if (!runPiece || !runPiece->drawsLike(current)) {
      GlyphRun run;
      run.font = shaped.fonts[current.font].key;
      run.underline = current.underline;
      run.strikeOut = current.strikeOut;
      run.tint = current.tint;
      runs->push_back(std::move(run));
      runFonts.push_back(current.font);
      runPiece = &current;
    }
    auto& run = runs->back();
    run.glyphs.push_back(shaped.glyphs[glyph]);
    run.positions.push_back({shaped.positions[glyph].x - start, shaped.positions[glyph].y});
    run.decorationEnd = shaped.pens[static_cast<std::size_t>(std::min(current.end, visible))] - start;
  }
  for (std::size_t r = 0; r < runs->size(); ++r) {
    const auto& run = (*runs)[r];
    const auto& facts = shaped.fonts[runFonts[r]];
    const double left = run.positions.front().x;
    const double right = std::max(left, run.positions.back().x + facts.averageCharWidth);
    line.ink = unite(line.ink, RectF{left, -facts.ascent, right - left, facts.ascent + facts.descent});
    line.glyphCount += static_cast<std::int64_t>(run.glyphs.size());
  }
  line.glyphRuns = std::move(runs);

  std::vector<double> carets(static_cast<std::size_t>(range.length) + 1);
  for (int index = range.location; index <= range.end(); ++index) {
    carets[static_cast<std::size_t>(index - range.location)] =
        std::clamp(shaped.pens[static_cast<std::size_t>(index)] - start, 0.0, available);
  }
  line.caretOffsets = std::make_shared<const std::vector<double>>(std::move(carets));
  return line;
}

}  // namespace

std::optional<std::vector<TextLayoutLine>> simpleTextLines(const AttributedString& paragraph,
                                                           int length, double firstWidth,
                                                           double width, QtTextFormats& formats) {
  auto shaped = shapeParagraph(paragraph, length, formats);
  if (!shaped) return std::nullopt;
  const std::u16string_view text(paragraph.text().data(), static_cast<std::size_t>(length));
  LineBreaker breaker{text, *shaped, firstWidth, width, formats, {}};
  const auto ranges = breaker.breakLines();
  const FontRequest emptyLineFont = paragraph.isEmpty() ? FontRequest{} : paragraph.attributesAt(0).font;
  std::vector<TextLayoutLine> lines;
  lines.reserve(ranges.size());
  std::size_t glyph = 0;
  for (const auto& range : ranges) {
    const double available = lines.empty() ? firstWidth : width;
    // Only a line that wraps leaves its closing spaces out; the paragraph's last keeps them.
    const int visible = range.end() == length ? length : breaker.visibleEnd(range.location, range.end());
    lines.push_back(makeLine(*shaped, range, visible, available, glyph, emptyLineFont, formats));
  }
  return lines;
}

}  // namespace brivel::chat
