#pragma once

#include <memory>

#include "chat/text/attributed_string.hpp"

namespace brivel::chat {

class MarkdownTableLayout;

/// One U+FFFC that reserves a box on its line instead of drawing a glyph: a horizontal rule, a
/// whole table, or the room beside a code span. The box's metrics travel in the character's
/// attributes, with the mark that tells the layout what to draw there.
struct Placeholder {
  static AttributedString horizontalRule();
  static AttributedString markdownTable(std::shared_ptr<const MarkdownTableLayout> table);
  static AttributedString inlineCodeOuterSpacing();
  static AttributedString inlineCodePaddingCompensation();
};

}  // namespace brivel::chat
