/*
 * Stores a finished table's measurements, rows and copy strings unchanged, then derives from them
 * a single row list, the clipboard-style text, and the equality and hash that let tables be
 * compared and used as keys.
 */
#include "chat/text/markdown_table_layout.hpp"

#include <utility>

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

// The members are const, so they can only be set in this initializer list, and moving a table
// later copies its vectors.
MarkdownTableLayout::MarkdownTableLayout(double tableWidth, double tableHeight,
                                         std::vector<double> columns,
                                         std::vector<MarkdownTableAlignment> columnAlignments,
                                         std::optional<MarkdownTableRowLayout> headerRow,
                                         std::vector<MarkdownTableRowLayout> bodyRows, RectF grid,
                                         std::vector<std::vector<std::string>> copyTexts)
    : width(tableWidth),
      height(tableHeight),
      columnWidths(std::move(columns)),
      alignments(std::move(columnAlignments)),
      header(std::move(headerRow)),
      body(std::move(bodyRows)),
      gridFrame(grid),
      copyRows(std::move(copyTexts)) {}

// Returns copies, cells and their text layouts included, so changing the result leaves the table
// as it was.
std::vector<MarkdownTableRowLayout> MarkdownTableLayout::allRows() const {
  std::vector<MarkdownTableRowLayout> rows;
  if (header) rows.push_back(*header);
  rows.insert(rows.end(), body.begin(), body.end());
  return rows;
}

std::string MarkdownTableLayout::tsvText() const {
  std::string text;
  for (std::size_t row = 0; row < copyRows.size(); ++row) {
    // Separators go before each item but the first, so an empty cell keeps its column: "a", "",
    // "c" gives a, two tabs, c.
    if (row > 0) text += '\n';
    for (std::size_t column = 0; column < copyRows[row].size(); ++column) {
      if (column > 0) text += '\t';
      text += copyRows[row][column];
    }
  }
  return text;
}

bool MarkdownTableLayout::operator==(const MarkdownTableLayout& other) const {
  // Cheap sizes come first, so differing tables usually stop before their rows are compared.
  return width == other.width && height == other.height && columnWidths == other.columnWidths &&
         alignments == other.alignments && header == other.header && body == other.body &&
         gridFrame == other.gridFrame && copyRows == other.copyRows;
}

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::MarkdownTableLayout>::operator()(
    const brivel::chat::MarkdownTableLayout& layout) const {
  const auto& grid = layout.gridFrame;
  // Each field combined here must also be compared in operator==, or equal tables could hash
  // differently.
  return brivel::chat::ChatHasher()
      .combine(layout.width)
      .combine(layout.height)
      .combine(layout.columnWidths)
      .combine(layout.alignments)
      .combine(grid.x)
      .combine(grid.y)
      .combine(grid.width)
      .combine(grid.height)
      .combine(layout.copyRows)
      .finish();
}
