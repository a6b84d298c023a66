/*
 * Turns the cells of one table into positioned rows for a given width. The column count comes from
 * the longest row, then every cell is measured on one line to share out the width, and only then
 * are the rows laid out top to bottom, each starting where the previous one ended. The order
 * matters: cell text wraps at its column's width, so row heights cannot be known before the widths
 * are settled. A single paragraph cache, local to the call, serves both measuring and layout.
 */
#include "chat/markdown/markdown_table_builder.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "chat/text/chat_theme.hpp"
#include "chat/text/paragraph_layout.hpp"
#include "chat/text/paragraph_layout_cache.hpp"
#include "chat/text/qt_text_formats.hpp"

namespace brivel::chat {
namespace {

using Metric = ChatTheme::Metric;

// The least natural width a column starts from, before its cells are measured.
constexpr double kStartColumnWidth = 44;
// The width a column is raised to when the table has to shrink. It yields when the equal share is
// smaller, or when the raised columns together overflow.
constexpr double kColumnFloor = 56;

// Returns exactly `count` values: three values cut to two lose the last, and three brought to four
// gain one filler. The vector is taken by value, so the caller's cells stay as they were.
template <typename T>
std::vector<T> padded(std::vector<T> values, std::size_t count, const T& filler) {
  values.resize(std::min(values.size(), count));
  while (values.size() < count) values.push_back(filler);
  return values;
}

}  // namespace

AttributedString MarkdownTableBuilder::emptyTableCellAttributedString() {
  return AttributedString(u" ", TextAttributes{.font = ChatTheme::Font::body(),
                                               .paragraphStyle = ChatTheme::Typography::body()});
}

double MarkdownTableBuilder::measuredSingleLineWidth(const AttributedString& text,
                                                     ParagraphLayoutCache* paragraphs) {
  // Holds the formats for a call without a cache; it must outlive the reference below, which may
  // point into it.
  std::optional<QtTextFormats> ownFormats;
  QtTextFormats& formats = paragraphs ? paragraphs->formats() : ownFormats.emplace();
  // Each line break ends a paragraph, as in a layout; a cell seldom holds one, and is then
  // measured without a copy.
  const auto& units = text.text();
  const auto firstBreak = units.find(u'\n');
  if (firstBreak == std::u16string::npos || firstBreak + 1 == units.size()) {
    return std::ceil(singleLineParagraphWidth(text, formats));
  }
  double width = 0;
  std::size_t start = 0;
  while (start < units.size()) {
    const auto lineBreak = units.find(u'\n', start);
    // Each range keeps its closing line break, so "ab\ncde" is measured as units 0 to 2 and 3 to
    // 5, and the wider of the two counts.
    const auto end = lineBreak == std::u16string::npos ? units.size() : lineBreak + 1;
    const TextRange range{static_cast<int>(start), static_cast<int>(end - start)};
    width = std::max(width, singleLineParagraphWidth(text.substring(range), formats));
    start = end;
  }
  return std::ceil(width);
}

std::vector<double> MarkdownTableBuilder::tableColumnWidths(
    const std::vector<AttributedString>& header,
    const std::vector<std::vector<AttributedString>>& body, int columnCount, double width,
    ParagraphLayoutCache* paragraphs) {
  const auto n = static_cast<std::size_t>(std::max(columnCount, 0));
  // At least 1, so that the divisions below hold for a table without columns.
  const double shares = std::max(columnCount, 1);
  // Columns start at an equal share of the width and only grow from there: 300 over three columns
  // starts each at 100, while 300 over ten would give 30 and so starts each at 44.
  std::vector<double> natural(n, std::max(kStartColumnWidth, width / shares));
  const auto filler = emptyTableCellAttributedString();
  // Equal cells (zeros, dashes, yes and no) are measured once.
  std::unordered_multimap<std::size_t, std::pair<const AttributedString*, double>> measured;
  const auto measure = [&](const AttributedString& cell) {
    const auto hash = cell.hash();
    // Different cells can share a hash, so a hit counts only once the texts compare equal. The
    // stored pointers stay valid because the header, body and filler all outlive the map.
    const auto [first, last] = measured.equal_range(hash);
    for (auto found = first; found != last; ++found) {
      if (*found->second.first == cell) return found->second.second;
    }
    const double cellWidth = measuredSingleLineWidth(cell, paragraphs);
    measured.emplace(hash, std::pair{&cell, cellWidth});
    return cellWidth;
  };
  const auto measureRow = [&](const std::vector<AttributedString>& row) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& cell = i < row.size() ? row[i] : filler;
      natural[i] = std::max(natural[i], measure(cell) + 2 * Metric::markdownTableCellPaddingH);
    }
  };
  measureRow(header);
  for (const auto& row : body) measureRow(row);

  const double available = std::max(0.0, width);
  const double total = std::accumulate(natural.begin(), natural.end(), 0.0);
  std::vector<double> widths(n);
  if (total <= 0) {
    std::fill(widths.begin(), widths.end(), available / shares);
    return widths;
  }
  if (total > available) {
    const double floor = std::min(kColumnFloor, available / shares);
    // Shrinks in proportion: natural widths 100, 100 and 200 in 300 become 75, 75 and 150.
    for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(floor, natural[i] / total * available);
    const double sum = std::accumulate(widths.begin(), widths.end(), 0.0);
    if (sum > available && sum > 0) {
      // Raising narrow columns to the floor can overshoot. Natural widths 100, 100 and 1000 in 300
      // give 56, 56 and 250, which is 362, so all are scaled back and the narrow ones end near 46,
      // below the floor.
      for (auto& column : widths) column = column / sum * available;
    }
  } else {
    const double extra = (available - total) / shares;
    for (std::size_t i = 0; i < n; ++i) widths[i] = natural[i] + extra;
  }
  if (!widths.empty()) {
    // The last column absorbs the rounding error, so the widths add up to the available width.
    widths.back() += available - std::accumulate(widths.begin(), widths.end(), 0.0);
  }
  return widths;
}

std::optional<MarkdownTableRowLayout> MarkdownTableBuilder::makeTableRowLayout(
    const std::vector<AttributedString>& cells, double y, const std::vector<double>& columnWidths,
    ParagraphLayoutCache* paragraphs) {
  if (columnWidths.empty()) return std::nullopt;
  // A row with fewer cells than columns gets a frame that ends at its last cell; makeTableLayout
  // pads its rows first, so theirs span every column.
  const auto count = std::min(cells.size(), columnWidths.size());
  std::vector<TextLayout> layouts;
  double tallest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    layouts.emplace_back(std::make_shared<const AttributedString>(cells[i]),
                         std::max(0.0, columnWidths[i] - 2 * Metric::markdownTableCellPaddingH),
                         paragraphs);
    tallest = std::max(tallest, layouts.back().size().height);
  }
  const double height =
      std::max(Metric::markdownTableMinRowHeight, tallest + 2 * Metric::markdownTableCellPaddingV);
  MarkdownTableRowLayout row;
  double x = 0;
  // A second pass, because every cell takes the height of the row, known only once the tallest
  // cell is laid out.
  for (std::size_t i = 0; i < count; ++i) {
    row.cells.push_back({{x, y, columnWidths[i], height}, layouts[i]});
    x += columnWidths[i];
  }
  row.frame = {0, y, x, height};
  return row;
}

std::shared_ptr<const MarkdownTableLayout> MarkdownTableBuilder::makeTableLayout(
    const MarkdownTableCells& cells, double width) {
  std::size_t n = cells.header.size();
  for (const auto& row : cells.body) n = std::max(n, row.size());
  if (n < 1) return nullptr;
  const auto alignments = padded(cells.alignments, n, MarkdownTableAlignment::left);
  const auto columnCount = static_cast<int>(n);
  ParagraphLayoutCache paragraphs;
  const auto columnWidths =
      tableColumnWidths(cells.header, cells.body, columnCount, width, &paragraphs);
  // Checked before any row is laid out; one column that is too narrow rejects the whole table.
  for (const double column : columnWidths) {
    if (column - 2 * Metric::markdownTableCellPaddingH < kMinimumCellTextWidth) return nullptr;
  }
  const auto filler = emptyTableCellAttributedString();

  double y = Metric::markdownTableBlockSpacing;
  std::optional<MarkdownTableRowLayout> header;
  if (!cells.header.empty()) {
    // The result is used without a check, here and for the body: there is at least one column by
    // now, and a row layout is missing only when there are no column widths.
    header = makeTableRowLayout(padded(cells.header, n, filler), y, columnWidths, &paragraphs);
    y += header->frame.height;
  }
  std::vector<MarkdownTableRowLayout> body;
  for (const auto& row : cells.body) {
    auto layout = makeTableRowLayout(padded(row, n, filler), y, columnWidths, &paragraphs);
    y += layout->frame.height;
    body.push_back(std::move(*layout));
  }
  std::vector<std::vector<std::string>> copyRows;
  if (!cells.headerCopy.empty()) copyRows.push_back(padded(cells.headerCopy, n, std::string()));
  for (const auto& row : cells.bodyCopy) copyRows.push_back(padded(row, n, std::string()));

  const double spacing = Metric::markdownTableBlockSpacing;
  // `y` now stands below the last row. Rows of 30 and 40 leave it at the spacing plus 70, so the
  // total height is 70 plus the spacing twice, and the frame around the rows is 70 high.
  return std::make_shared<const MarkdownTableLayout>(
      width, y + spacing, columnWidths, alignments, std::move(header), std::move(body),
      RectF{0, spacing, width, std::max(0.0, y - spacing)}, std::move(copyRows));
}

}  // namespace brivel::chat
