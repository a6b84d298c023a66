#include "chat/markdown/markdown_input_guard.hpp"

#include <algorithm>

namespace brivel::chat {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool isBlank(std::string_view line) { return std::ranges::all_of(line, isSpace); }

// The length of the quote or list marker at `index` ("> ", "- ", "* ", "+ ", "12. ", "3) ", or
// one ending the line, which opens an empty item), or 0 where none starts.
std::size_t containerMarkerLength(std::string_view line, std::size_t index) {
  const char c = line[index];
  if (c == '>') return 1;
  std::size_t end = index;
  if (c == '-' || c == '*' || c == '+') {
    end = index + 1;
  } else {
    while (end < line.size() && end - index < 9 && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == index || end == line.size() || (line[end] != '.' && line[end] != ')')) return 0;
    ++end;
  }
  return end == line.size() || isSpace(line[end]) ? end - index : 0;
}

struct LinePrefix {
  std::size_t depth = 0;
  std::size_t markers = 0;
  /// Those of the markers that open a list item, and may open its list too.
  std::size_t listMarkers = 0;
  std::size_t length = 0;
};

// The quote and list levels a line can reach by its own prefix: a level per marker, and one per
// two further columns of indentation, the least a list item above needs to go on.
LinePrefix linePrefix(std::string_view line) {
  std::size_t markers = 0;
  std::size_t listMarkers = 0;
  std::size_t column = 0;
  std::size_t spaceColumns = 0;
  std::size_t index = 0;
  while (index < line.size()) {
    const char c = line[index];
    if (isSpace(c)) {
      const auto next = c == '\t' ? (column / 4 + 1) * 4 : column + 1;
      spaceColumns += next - column;
      column = next;
      ++index;
      continue;
    }
    const auto length = containerMarkerLength(line, index);
    if (length == 0) break;
    ++markers;
    if (c != '>') ++listMarkers;
    column += length;
    index += length;
  }
  // The space after each marker belongs to it.
  const auto indentation = spaceColumns > markers ? spaceColumns - markers : 0;
  return {markers + indentation / 2, markers, listMarkers, index};
}

// Whether the line could be a table's delimiter row ("|-|:-:|"), which makes the parser read
// the paragraph above as a header row.
bool mayBeDelimiterRow(std::string_view content) {
  const bool onlyDelimiterCharacters = std::ranges::all_of(
      content, [](char c) { return c == '|' || c == '-' || c == ':' || isSpace(c); });
  return onlyDelimiterCharacters && content.find('|') != std::string_view::npos &&
         content.find('-') != std::string_view::npos;
}

}  // namespace

bool MarkdownInputGuard::isSafeToParse(std::string_view markdown) {
  if (markdown.size() > kMaxMarkdownBytes) return false;
  // Counts since the last blank line, which ends every paragraph, quote and table, and with
  // them the parser's delimiter stack.
  std::size_t delimiters = 0;
  std::size_t blockStart = 0;
  std::size_t carriedDepth = 0;
  std::size_t tableColumns = 0;  // 0 before the block's first delimiter row
  // Counts over the whole message.
  std::size_t openBlockLines = 0;
  std::size_t parsedElements = 0;
  std::size_t rescanBytes = 0;
  std::size_t tableRows = 0;
  std::size_t tableCells = 0;
  std::size_t start = 0;
  while (start < markdown.size()) {
    auto end = markdown.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = markdown.size();
    const auto line = markdown.substr(start, end - start);
    auto next = end;
    if (next < markdown.size()) {
      const bool isCrLf = markdown[next] == '\r' && markdown.substr(next + 1).starts_with('\n');
      next += isCrLf ? 2 : 1;
    }
    if (isBlank(line)) {
      delimiters = 0;
      carriedDepth = 0;
      tableColumns = 0;
      blockStart = next;
      start = next;
      continue;
    }
    const auto prefix = linePrefix(line);
    if (prefix.depth > kMaxNestingDepth) return false;
    // A list marker makes two nodes, the item and, where it starts one, its list.
    parsedElements += 1 + prefix.markers + prefix.listMarkers;
    // A lazy line goes on inside every quote and list the lines above it opened.
    carriedDepth = std::max(carriedDepth, prefix.depth);
    openBlockLines += carriedDepth;

    const auto content = line.substr(prefix.length);
    std::size_t pipes = 0;
    for (const char c : content) {
      switch (c) {
        case '[': case ']': case '(': case '*': case '_': case '<': case '!': case '~':
          ++delimiters;
          ++parsedElements;
          break;
        case '|':
          ++pipes;
          break;
        default:
          break;
      }
    }
    if (mayBeDelimiterRow(content)) {
      rescanBytes += start - blockStart;
      tableColumns = pipes + 1;
    } else if (tableColumns > 0) {
      ++tableRows;
      tableCells += tableColumns;
    }
    if (delimiters > kMaxDelimitersPerBlock || pipes > kMaxPipesPerLine ||
        openBlockLines > kMaxOpenBlockLines || rescanBytes > kMaxTableHeaderRescanBytes ||
        tableRows > kMaxTableRows || tableCells > std::min(kMaxTableCells, markdown.size()) ||
        parsedElements > kMaxParsedElements) {
      return false;
    }
    start = next;
  }
  return true;
}

}  // namespace brivel::chat
