#include "chat/markdown/markdown_input_guard.hpp"

namespace brivel::chat {

bool MarkdownInputGuard::isSafeToParse(std::string_view markdown) {
  if (markdown.size() > kMaxMarkdownBytes) return false;
  std::size_t delimiters = 0;
  std::size_t pipes = 0;
  bool lineIsBlank = true;
  for (const char c : markdown) {
    switch (c) {
      case '\n':
        // A blank line ends the block, and with it the parser's delimiter stack.
        if (lineIsBlank) delimiters = 0;
        pipes = 0;
        lineIsBlank = true;
        continue;
      case '[': case ']': case '(': case '*': case '_': case '<': case '!': case '~':
        ++delimiters;
        break;
      case '|':
        ++pipes;
        break;
      default:
        break;
    }
    if (c != ' ' && c != '\t' && c != '\r') lineIsBlank = false;
    if (delimiters > kMaxDelimitersPerBlock || pipes > kMaxPipesPerLine) return false;
  }
  return true;
}

}  // namespace brivel::chat
