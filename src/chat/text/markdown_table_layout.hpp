#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/text/text_geometry.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {

enum class MarkdownTableAlignment { left, center, right };

/// One cell: its box in the table's coordinates (origin at the table's top-left) and its text.
struct MarkdownTableCellLayout {
  RectF frame;
  TextLayout textLayout;
  bool operator==(const MarkdownTableCellLayout&) const = default;
};

struct MarkdownTableRowLayout {
  RectF frame;
  std::vector<MarkdownTableCellLayout> cells;
  bool operator==(const MarkdownTableRowLayout&) const = default;
};

/// A markdown table laid out for one width, carried by the table's placeholder character in the
/// rendered text and drawn by the row view. Immutable once made; shared by pointer between the
/// text, its layout and the view, so it may be read from any thread. Every row has one cell and
/// one copy string per column, the column widths add up to `width`, and the rows are contiguous
/// from y 8.
class MarkdownTableLayout {
 public:
  MarkdownTableLayout(double width, double height, std::vector<double> columnWidths,
                      std::vector<MarkdownTableAlignment> alignments,
                      std::optional<MarkdownTableRowLayout> header,
                      std::vector<MarkdownTableRowLayout> body, RectF gridFrame,
                      std::vector<std::vector<std::string>> copyRows);

  const double width;
  const double height;
  const std::vector<double> columnWidths;
  const std::vector<MarkdownTableAlignment> alignments;
  const std::optional<MarkdownTableRowLayout> header;
  const std::vector<MarkdownTableRowLayout> body;
  const RectF gridFrame;
  const std::vector<std::vector<std::string>> copyRows;

  /// The header, when there is one, then the body.
  [[nodiscard]] std::vector<MarkdownTableRowLayout> allRows() const;
  /// Cells joined by tabs, rows by newlines, no newline at the end.
  [[nodiscard]] std::string tsvText() const;

  bool operator==(const MarkdownTableLayout& other) const;
};

}  // namespace brivel::chat

/// The sizes, column widths, alignments, grid frame and copied rows; not the rows' text
/// layouts, so equal layouts still hash alike.
template <>
struct std::hash<brivel::chat::MarkdownTableLayout> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::MarkdownTableLayout& layout) const;
};
