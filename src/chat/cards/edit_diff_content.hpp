#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "chat/cards/edit_diff_row.hpp"
#include "chat/text/font_request.hpp"

namespace brivel::chat {

/// A parsed edit diff with the geometry its renderer draws with, in points: rows of one line
/// height between two paddings, line numbers right-aligned in a column as wide as the widest
/// one and the accent bar at the row's edge, then a gutter and the code text. An immutable value made on the render engine's thread.
struct EditDiffContent {
  std::vector<EditDiffRow> rows;
  int addedCount = 0;
  int removedCount = 0;
  /// The width the caller gave; the code text is not wrapped.
  double width = 0;
  /// 2 × `verticalPadding` + rows × `lineHeight`.
  double height = 0;
  double lineHeight = 0;
  double verticalPadding = 0;
  double horizontalPadding = 0;
  double lineNumberColumnWidth = 0;
  double gutterWidth = 0;

  [[nodiscard]] double lineNumberX() const { return horizontalPadding; }
  [[nodiscard]] double codeX() const { return lineNumberX() + lineNumberColumnWidth + gutterWidth; }

  /// Reads the edit tool's compact diff: one line per row (a line feed ends one; a carriage
  /// return is part of the file's line it stands in), each starting with "+", "-" or " ",
  /// then an optional right-aligned number, one space and the text; a context line of "..."
  /// marks left-out lines. Nothing for an empty text, an empty line, another first character,
  /// or a diff without an added or removed line.
  [[nodiscard]] static std::optional<EditDiffContent> parseCompact(std::string_view text,
                                                                   double width,
                                                                   const FontRequest& font);
  /// A written file's text as added rows, each numbered with its line's number in the file,
  /// whatever the line holds: the lines are cut as the edit tool cuts them (at line feeds, one
  /// carriage return before each dropped; a last line feed ends the last line). A file of more
  /// than `maxLines` lines, or whose lines take more than `maxBytes` bytes, keeps its last lines
  /// within both (the last line at least, cut to its first `maxBytes` bytes when longer), under
  /// a `skipped` row without number that tells how many lines came before. `addedCount` counts
  /// every line of the file. Nothing for an empty text.
  [[nodiscard]] static std::optional<EditDiffContent> addedOnly(std::string_view text,
                                                                std::size_t maxLines,
                                                                std::size_t maxBytes, double width,
                                                                const FontRequest& font);

  bool operator==(const EditDiffContent&) const = default;
};

}  // namespace brivel::chat
