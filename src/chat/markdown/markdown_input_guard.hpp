#pragma once

#include <cstddef>
#include <string_view>

namespace brivel::chat {

/// Decides whether a message is safe to hand to the markdown parser. The parser is slow on some
/// inputs: quadratic on tens of thousands of open brackets or emphasis markers in one block, on
/// thousands of table columns, and on a delimiter row that fails to open a table under a long
/// paragraph (the whole paragraph is read again for each); costly per line for every quote or
/// list that line keeps open, per table row, and per node of any kind. The guard bounds each of
/// these, and with them the rendered text, which holds at most a few units per input byte; such
/// messages, and any over 1 MiB, are shown as plain text instead. Lines end at LF, CR or CR LF,
/// as the parser reads them. One linear pass over the bytes.
struct MarkdownInputGuard {
  static constexpr std::size_t kMaxMarkdownBytes = 1 << 20;
  static constexpr std::size_t kMaxDelimitersPerBlock = 10'000;
  static constexpr std::size_t kMaxPipesPerLine = 256;
  /// Quote and list levels one line may reach: its own markers, and a level for every two
  /// columns of indentation (tabs stop every four) that could continue a list item above.
  static constexpr std::size_t kMaxNestingDepth = 256;
  /// The open quotes and lists summed over all lines, a lazy line keeping those of the line
  /// above: the parser matches each of them on every line.
  static constexpr std::size_t kMaxOpenBlockLines = 2'000'000;
  /// Bytes of the paragraph above read again for each line that looks like a delimiter row.
  static constexpr std::size_t kMaxTableHeaderRescanBytes = 4 << 20;
  /// Lines that may be table rows, and the cells they may hold once short rows are filled up
  /// to the header's width; no more cells than bytes, as a table too narrow to lay out shows
  /// every cell in its source.
  static constexpr std::size_t kMaxTableRows = 5'000;
  static constexpr std::size_t kMaxTableCells = 50'000;
  /// Lines, quote and list markers (a list marker counts twice: an item and its list), and
  /// emphasis and link characters over the whole message: the parser spends about a
  /// microsecond on each node they make. Code has longer lines.
  static constexpr std::size_t kMaxParsedElements = 250'000;

  [[nodiscard]] static bool isSafeToParse(std::string_view markdown);
};

}  // namespace brivel::chat
