#include "chat/markdown/markdown_input_guard.hpp"

namespace brivel::chat {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The length of the quote or list marker at `index` ("> ", "- ", "* ", "+ ", "12. ", "3) "),
// or 0 where none starts.
std::size_t containerMarkerLength(std::string_view markdown, std::size_t index) {
  const char c = markdown[index];
  if (c == '>') return 1;
  std::size_t end = index;
  if (c == '-' || c == '*' || c == '+') {
    end = index + 1;
  } else {
    while (end < markdown.size() && end - index < 9 && markdown[end] >= '0' && markdown[end] <= '9') ++end;
    if (end == index || end == markdown.size() || (markdown[end] != '.' && markdown[end] != ')')) return 0;
    ++end;
  }
  return end < markdown.size() && isSpace(markdown[end]) ? end - index : 0;
}

}  // namespace

bool MarkdownInputGuard::isSafeToParse(std::string_view markdown) {
  if (markdown.size() > kMaxMarkdownBytes) return false;
  std::size_t delimiters = 0;
  std::size_t pipes = 0;
  std::size_t containerMarkers = 0;
  bool lineIsBlank = true;
  bool inLinePrefix = true;
  for (std::size_t index = 0; index < markdown.size(); ++index) {
    const char c = markdown[index];
    if (c == '\n') {
      // A blank line ends the block, and with it the parser's delimiter stack.
      if (lineIsBlank) delimiters = 0;
      pipes = 0;
      containerMarkers = 0;
      lineIsBlank = true;
      inLinePrefix = true;
      continue;
    }
    if (inLinePrefix && !isSpace(c)) {
      if (const auto length = containerMarkerLength(markdown, index); length > 0) {
        if (++containerMarkers > kMaxContainerMarkersPerLine) return false;
        index += length - 1;
        lineIsBlank = false;
        continue;
      }
      inLinePrefix = false;
    }
    switch (c) {
      case '[': case ']': case '(': case '*': case '_': case '<': case '!': case '~':
        ++delimiters;
        break;
      case '|':
        ++pipes;
        break;
      default:
        break;
    }
    if (!isSpace(c) && c != '\r') lineIsBlank = false;
    if (delimiters > kMaxDelimitersPerBlock || pipes > kMaxPipesPerLine) return false;
  }
  return true;
}

}  // namespace brivel::chat
