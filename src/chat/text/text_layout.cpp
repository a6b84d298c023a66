#include "chat/text/text_layout.hpp"

#include <algorithm>
#include <cmath>

#include "chat/text/chat_theme.hpp"
#include "chat/text/markdown_table_layout.hpp"
#include "chat/text/paragraph_layout.hpp"
#include "chat/text/paragraph_layout_cache.hpp"
#include "chat/text/qt_text_formats.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::chat {
namespace {

using Typography = ChatTheme::Typography;
using Metric = ChatTheme::Metric;

// How many characters a scan over the whole text reads between two looks at the stop.
constexpr int kUnitsBetweenStopChecks = 1 << 16;

bool isBlockPlaceholderAt(const AttributedString& string, int index) {
  if (string.at(index) != kObjectReplacementCharacter) return false;
  const auto& attributes = string.attributesAt(index);
  return attributes.placeholder && (attributes.markdownTable || attributes.horizontalRule);
}

// Paragraphs end after each line break (a line feed, or a carriage return without one after
// it); a rule or table placeholder also stands alone (with the line break that follows it),
// since it takes a whole line however the text around it runs.
// Scanning starts at `from`, which must be where a paragraph starts. A text of megabytes takes
// a while to scan, so it gives up once `stop` is requested too.
std::vector<TextRange> paragraphRanges(const AttributedString& string, int from,
                                       const std::stop_token& stop) {
  std::vector<TextRange> ranges;
  int start = from;
  const int length = string.length();
  for (int index = from; index < length; ++index) {
    if (index % kUnitsBetweenStopChecks == 0 && stop.stop_requested()) {
      throw platform::CancellationError();
    }
    if (isBlockPlaceholderAt(string, index)) {
      if (index > start) ranges.push_back({start, index - start});
      const int end = index + 1 < length && string.at(index + 1) == u'\n' ? index + 2 : index + 1;
      ranges.push_back({index, end - index});
      start = end;
      index = end - 1;
      continue;
    }
    const char16_t unit = string.at(index);
    if (unit == u'\n' || (unit == u'\r' && (index + 1 == length || string.at(index + 1) != u'\n'))) {
      ranges.push_back({start, index + 1 - start});
      start = index + 1;
    }
  }
  if (start < length) ranges.push_back({start, length - start});
  return ranges;
}

using LineKind = TextLineClass::Kind;

// Only characters that draw count: a line's closing line break does not, unless it is all the
// line holds (an empty code block is a code line).
TextLineClass classify(const AttributedString& string, const TextLayoutLine& line) {
  TextRange range = line.range;
  if (range.length > 1 && isLineBreak(string.at(range.end() - 1))) range.length -= 1;
  bool hr = false;
  bool code = false;
  bool quote = false;
  for (const auto& run : string.runs(range)) {
    if (run.attributes.markdownTable) return {LineKind::table, run.attributes.markdownTable};
    hr = hr || run.attributes.horizontalRule;
    code = code || run.attributes.codeBlockLine;
    quote = quote || run.attributes.quoteRail;
  }
  if (hr) return {LineKind::hr, nullptr};
  if (code) return {LineKind::code, nullptr};
  if (quote) return {LineKind::quote, nullptr};
  return {};
}

// Code lines get 8 above and 8 below, and 8 more when text follows the block; every later line
// moves down with them. A line's move depends only on the lines up to it, so the lines before
// `firstMoved`, taken over from an earlier layout, have theirs already.
double applyBlockGeometry(std::vector<TextLayoutLine>& lines, const std::vector<LineKind>& kinds,
                          std::size_t firstMoved) {
  double offset = 0;
  for (std::size_t index = 0; index < lines.size();) {
    if (kinds[index] != LineKind::code) {
      if (index >= firstMoved) lines[index].origin.y += offset;
      ++index;
      continue;
    }
    auto end = index;
    while (end < lines.size() && kinds[end] == LineKind::code) ++end;
    offset += Typography::codeBlockVerticalPadding;
    for (auto i = std::max(index, firstMoved); i < end; ++i) lines[i].origin.y += offset;
    offset += Typography::codeBlockVerticalPadding;
    if (end < lines.size()) offset += Typography::codeBlockAfterSpacing;
    index = end;
  }
  return offset;
}

RectF spanRect(const TextLayoutLine& first, const TextLayoutLine& last, double width,
               double layoutHeight, double inset) {
  const double top = std::max(0.0, first.origin.y - inset);
  const double bottom = std::min(layoutHeight, last.origin.y + last.height() + inset);
  return {0, top, width, std::max(0.0, bottom - top)};
}

RectF tableRect(const TextLayoutLine& line, const MarkdownTableLayout& table) {
  return {0, line.origin.y, table.width, table.height};
}

RectF contentBoundsOf(const std::vector<TextLayoutLine>& lines,
                      const std::vector<TextLayoutDecoration>& decorations, SizeF size) {
  std::optional<RectF> bounds;
  for (const auto& line : lines) {
    bounds = unite(bounds, {line.origin.x, line.origin.y, line.width, line.height()});
  }
  for (const auto& decoration : decorations) bounds = unite(bounds, decoration.rect);
  return bounds.value_or(RectF{0, 0, size.width, size.height});
}

RectF visualInkBoundsOf(const std::vector<TextLayoutLine>& lines,
                        const std::vector<TextLayoutDecoration>& decorations,
                        const RectF& contentBounds) {
  std::optional<RectF> bounds;
  for (const auto& line : lines) {
    if (line.ink && !line.ink->isEmpty()) {
      bounds = unite(bounds, line.ink->offsetBy(line.origin.x, line.origin.y));
    }
  }
  for (const auto& decoration : decorations) bounds = unite(bounds, decoration.rect);
  return bounds.value_or(contentBounds);
}

template <typename LineTables>
std::vector<TextLayoutDecoration> blockDecorations(const std::vector<TextLayoutLine>& lines,
                                                   const std::vector<LineKind>& kinds,
                                                   const LineTables& tables, double width,
                                                   double layoutHeight) {
  using Kind = TextLayoutDecoration::Kind;
  std::vector<TextLayoutDecoration> decorations;
  auto nextTable = tables.begin();
  for (std::size_t index = 0; index < lines.size();) {
    const auto kind = kinds[index];
    if (kind == LineKind::code || kind == LineKind::quote) {
      auto last = index;
      while (last + 1 < lines.size() && kinds[last + 1] == kind) ++last;
      const bool code = kind == LineKind::code;
      decorations.push_back({code ? Kind::codeBackground : Kind::quoteRail,
                             spanRect(lines[index], lines[last], width, layoutHeight,
                                      code ? Typography::codeBlockVerticalPadding : 0),
                             nullptr});
      index = last + 1;
      continue;
    }
    const auto& line = lines[index];
    if (kind == LineKind::hr) {
      decorations.push_back({Kind::horizontalRule, {0, line.origin.y + line.height() / 2, width, 0}, nullptr});
    } else if (kind == LineKind::table) {
      while (nextTable->line < index) ++nextTable;
      const auto& table = nextTable->table;
      decorations.push_back({Kind::table, tableRect(line, *table), table});
    }
    ++index;
  }
  return decorations;
}

}  // namespace

bool TextLayoutDecoration::operator==(const TextLayoutDecoration& other) const {
  const bool tablesEqual = table == other.table || (table && other.table && *table == *other.table);
  return kind == other.kind && rect == other.rect && tablesEqual;
}

TextLayout::TextLayout() : TextLayout(std::make_shared<const AttributedString>(), 0) {}

std::size_t TextLayout::sharedParagraphCount(const Data& earlier, const AttributedString& text) {
  const int common = earlier.string->commonPrefixLength(text);
  const auto& marks = earlier.paragraphs;
  // A paragraph that ends in a line feed is settled by its own characters; any other one also
  // by the character after it, which decides whether a placeholder takes a line break along and
  // whether a carriage return ends a line or goes with the line feed after it.
  const auto settled = [&](const ParagraphMark& mark) {
    return mark.end < common || (mark.end == common && earlier.string->at(mark.end - 1) == u'\n');
  };
  auto count = static_cast<std::size_t>(
      std::partition_point(marks.begin(), marks.end(), settled) - marks.begin());
  // The spacing after the last one taken over assumes another paragraph follows.
  while (count > 0 && marks[count - 1].end >= text.length()) --count;
  return count;
}

TextLayout::TextLayout(std::shared_ptr<const AttributedString> string, double width,
                       ParagraphLayoutCache* paragraphCache, const TextLayout* earlier,
                       const std::stop_token& stop)
    : TextLayout(std::move(string), width, paragraphCache, earlier, stop, 0) {}

TextLayout TextLayout::bottom(std::shared_ptr<const AttributedString> string, double width,
                              double height, ParagraphLayoutCache& paragraphCache,
                              const std::stop_token& stop) {
  const auto& text = *string;
  const double w = std::max(0.0, width);
  const auto whole = [&] {
    return TextLayout(std::move(string), w, &paragraphCache, nullptr, stop);
  };
  if (w <= 0 || text.isEmpty()) return whole();
  for (const auto& run : text.runs({0, text.length()})) {
    const auto& a = run.attributes;
    if (a.codeBlockLine || a.quoteRail || a.markdownTable || a.horizontalRule) return whole();
  }
  const auto paragraphs = paragraphRanges(text, 0, stop);
  // Bottom up, as the whole layout stacks them: a paragraph's spacing counts once another
  // follows it. The paragraphs laid out here come from the cache when the layout is made.
  double covered = 0;
  bool wraps = false;
  for (auto index = paragraphs.size(); index-- > 1;) {
    if (stop.stop_requested()) throw platform::CancellationError();
    const auto layout = paragraphCache.get(text, paragraphs[index], w, stop);
    covered += layout->height + (index + 1 < paragraphs.size() ? layout->spacingAfter : 0);
    wraps = wraps || layout->lines.size() > 1;
    if (covered >= height && wraps) {
      return TextLayout(std::move(string), w, &paragraphCache, nullptr, stop,
                        paragraphs[index].location);
    }
  }
  return whole();
}

TextLayout::TextLayout(std::shared_ptr<const AttributedString> string, double width,
                       ParagraphLayoutCache* paragraphCache, const TextLayout* earlier,
                       const std::stop_token& stop, int from) {
  auto data = std::make_shared<Data>();
  data->string = std::move(string);
  data->width = std::max(0.0, width);
  data->shownFrom = from;
  const auto& text = *data->string;
  if (data->width <= 0 || text.isEmpty()) {
    data->contentBounds = data->visualInkBounds = contentBoundsOf({}, {}, data->size);
    data_ = std::move(data);
    return;
  }

  const ParagraphMark* kept = nullptr;
  std::size_t keptParagraphs = 0;
  if (from == 0 && earlier && earlier->shownFrom() == 0 && earlier->width() == data->width) {
    keptParagraphs = sharedParagraphCount(*earlier->data_, text);
    if (keptParagraphs > 0) kept = &earlier->data_->paragraphs[keptParagraphs - 1];
  }
  const auto paragraphs = paragraphRanges(text, kept ? kept->end : from, stop);

  // Without a cache the paragraphs still share their fonts and formats.
  std::optional<QtTextFormats> formats;
  if (!paragraphCache) formats.emplace();
  // A paragraph the same as the one before it (the lines of a log, a text of repeated lines)
  // takes that one's layout, whose glyphs and carets its lines then share.
  std::shared_ptr<const ParagraphLayout> previous;
  AttributedString previousText;
  // Asked before every paragraph, so that a text of half a million short lines stops too.
  const auto layoutOf = [&](TextRange range) {
    if (stop.stop_requested()) throw platform::CancellationError();
    if (paragraphCache) return paragraphCache->get(text, range, data->width, stop);
    if (previous && text.rangeEquals(range, previousText)) return previous;
    previousText = text.substring(range);
    previous = std::make_shared<const ParagraphLayout>(
        layoutParagraph(previousText, data->width, *formats, TextEngine::automatic, stop));
    return previous;
  };

  // Lines and their kinds take a slot each, for every line of every paragraph: a text of half a
  // million short lines holds as many. They are made at the size the paragraphs still to come
  // need at least (a line each), so that a text whose paragraphs each fit a line (the lines of
  // a log) never grows them; growing by doubling held both copies for a moment.
  const auto reserveLines = [&](std::size_t needed) {
    if (needed <= data->lines.capacity()) return;
    const auto capacity = data->lines.empty()
                              ? needed
                              : std::max(needed, data->lines.capacity() + data->lines.capacity() / 2);
    data->lines.reserve(capacity);
    data->kinds.reserve(capacity);
  };
  std::shared_ptr<const ParagraphLayout> layout;
  if (!paragraphs.empty()) layout = layoutOf(paragraphs.front());
  const std::size_t keptLines = kept ? static_cast<std::size_t>(kept->lineEnd) : 0;
  reserveLines(keptLines + (layout ? layout->lines.size() + paragraphs.size() - 1 : 0));
  data->paragraphs.reserve(keptParagraphs + paragraphs.size());

  double y = 0;
  std::vector<TextLayoutDecoration> keptInlineCode;
  if (kept) {
    const auto& before = *earlier->data_;
    const auto lineEnd = static_cast<std::ptrdiff_t>(keptLines);
    data->paragraphs.assign(before.paragraphs.begin(),
                            before.paragraphs.begin() + static_cast<std::ptrdiff_t>(keptParagraphs));
    int lineStart = 0;
    for (const auto& mark : data->paragraphs) {
      data->wraps = data->wraps || mark.lineEnd - lineStart > 1;
      lineStart = mark.lineEnd;
    }
    data->lines.assign(before.lines.begin(), before.lines.begin() + lineEnd);
    data->kinds.assign(before.kinds.begin(), before.kinds.begin() + lineEnd);
    for (const auto& table : before.tables) {
      if (table.line >= keptLines) break;
      data->tables.push_back(table);
    }
    const auto firstInline = before.decorations.size() - before.inlineCodeLines.size();
    for (std::size_t i = 0; i < before.inlineCodeLines.size(); ++i) {
      if (before.inlineCodeLines[i] >= keptLines) break;
      data->inlineCodeLines.push_back(before.inlineCodeLines[i]);
      keptInlineCode.push_back(before.decorations[firstInline + i]);
    }
    y = kept->next;
  }
  const auto firstNewLine = data->lines.size();

  std::vector<InlineCodePiece> newInlineCode;
  // The classes of the lines of the last paragraph laid out anew; a paragraph with the same
  // layout has the same characters and attributes, so the same classes.
  std::shared_ptr<const ParagraphLayout> classified;
  std::vector<TextLineClass> classes;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const auto range = paragraphs[p];
    if (p > 0) layout = layoutOf(range);
    const ParagraphLayout& paragraph = *layout;
    data->wraps = data->wraps || paragraph.lines.size() > 1;
    reserveLines(data->lines.size() + paragraph.lines.size() + (paragraphs.size() - p - 1));
    const bool sameClasses = layout == classified;
    if (!sameClasses) {
      classified = layout;
      classes.clear();
    }
    const auto firstLine = data->lines.size();
    for (std::size_t i = 0; i < paragraph.lines.size(); ++i) {
      auto line = paragraph.lines[i];
      line.range.location += range.location;
      line.origin.y += y;
      if (!sameClasses) classes.push_back(classify(text, line));
      data->kinds.push_back(classes[i].kind);
      if (classes[i].table) data->tables.push_back({firstLine + i, classes[i].table});
      data->lines.push_back(std::move(line));
    }
    for (const auto& piece : paragraph.inlineCode) {
      data->inlineCodeLines.push_back(firstLine + piece.line);
      newInlineCode.push_back({firstLine + piece.line, piece.rect});
    }
    y += paragraph.height;
    const double next = y + paragraph.spacingAfter;
    if (p + 1 < paragraphs.size()) y = next;
    data->paragraphs.push_back({range.end(), static_cast<int>(data->lines.size()), next});
  }

  double frameWidth = 0;
  for (const auto& line : data->lines) frameWidth = std::max(frameWidth, line.origin.x + line.width);
  const double frameHeight = std::ceil(y);
  const double extraHeight = applyBlockGeometry(data->lines, data->kinds, firstNewLine);
  const double layoutHeight = std::ceil(frameHeight + extraHeight);
  data->size = {std::ceil(frameWidth), layoutHeight};
  data->decorations =
      blockDecorations(data->lines, data->kinds, data->tables, data->width, layoutHeight);
  data->decorations.insert(data->decorations.end(), keptInlineCode.begin(), keptInlineCode.end());
  for (const auto& piece : newInlineCode) {
    const auto& line = data->lines[piece.line];
    data->decorations.push_back(
        {TextLayoutDecoration::Kind::inlineCodeBackground,
         piece.rect.offsetBy(line.origin.x, line.origin.y)
             .insetBy(-Metric::inlineCodePaddingH, -Metric::inlineCodePaddingV),
         nullptr});
  }
  data->contentBounds = contentBoundsOf(data->lines, data->decorations, data->size);
  data->visualInkBounds = visualInkBoundsOf(data->lines, data->decorations, data->contentBounds);
  data_ = std::move(data);
}

// A table's decoration covers its line's box from the left edge, so only its line can hold it.
const MarkdownTableLayout* TextLayout::tableAt(PointF point) const {
  const auto* line = lineAt(point.y);
  if (!line) return nullptr;
  const auto index = static_cast<std::size_t>(line - lines().data());
  const auto& tables = data_->tables;
  const auto found = std::partition_point(
      tables.begin(), tables.end(), [&](const LineTable& table) { return table.line < index; });
  if (found == tables.end() || found->line != index) return nullptr;
  return tableRect(*line, *found->table).contains(point) ? found->table.get() : nullptr;
}

bool TextLayout::operator==(const TextLayout& other) const {
  if (data_ == other.data_) return true;
  return width() == other.width() &&
         (data_->string == other.data_->string || attributedString() == other.attributedString());
}

}  // namespace brivel::chat
