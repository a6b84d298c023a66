#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/text/attributed_string.hpp"
#include "chat/text/markdown_table_layout.hpp"

namespace brivel::chat {

class ParagraphLayoutCache;

/// The cells of one markdown table as the renderer read them: rendered cell texts and their
/// plain copy texts, head first, in source order (rows may be short or long).
struct MarkdownTableCells {
  std::vector<AttributedString> header;
  std::vector<std::vector<AttributedString>> body;
  std::vector<std::string> headerCopy;
  std::vector<std::vector<std::string>> bodyCopy;
  std::vector<MarkdownTableAlignment> alignments;
};

/// Lays a markdown table out for one width: column widths shared by natural width, rows of cell
/// layouts and the copy text of every cell. Pure functions, run where markdown is rendered; the
/// cells of one table are laid out through one paragraph cache, so they share their fonts and
/// equal cells are laid out once.
struct MarkdownTableBuilder {
  /// Columns narrower than this much room for text are not drawn as a table: the renderer shows
  /// the table's source instead, so narrow tables never lose their cell text.
  static constexpr double kMinimumCellTextWidth = 12;

  /// The laid-out table, or nothing when it has no columns or its columns would be too narrow
  /// to show text.
  [[nodiscard]] static std::shared_ptr<const MarkdownTableLayout> makeTableLayout(
      const MarkdownTableCells& cells, double width);
  [[nodiscard]] static std::vector<double> tableColumnWidths(
      const std::vector<AttributedString>& header,
      const std::vector<std::vector<AttributedString>>& body, int columnCount, double width,
      ParagraphLayoutCache* paragraphs = nullptr);
  [[nodiscard]] static std::optional<MarkdownTableRowLayout> makeTableRowLayout(
      const std::vector<AttributedString>& cells, double y, const std::vector<double>& columnWidths,
      ParagraphLayoutCache* paragraphs = nullptr);
  /// The width of the whole text set on one line, rounded up to a whole pixel.
  [[nodiscard]] static double measuredSingleLineWidth(const AttributedString& text,
                                                      ParagraphLayoutCache* paragraphs = nullptr);
  /// The filler of a missing cell: one space in the body font.
  [[nodiscard]] static AttributedString emptyTableCellAttributedString();
};

}  // namespace brivel::chat
