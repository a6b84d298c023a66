#include "chat/text/text_attributes.hpp"

#include "chat/text/markdown_table_layout.hpp"

namespace brivel::chat {

bool TextAttributes::operator==(const TextAttributes& other) const {
  // The cheap fields first: a table compares cell by cell, so it is reached only when
  // everything else already matches.
  if (underline != other.underline || strikethrough != other.strikethrough ||
      horizontalRule != other.horizontalRule || codeBlockLine != other.codeBlockLine ||
      inlineCode != other.inlineCode || quoteRail != other.quoteRail ||
      placeholder != other.placeholder || tint != other.tint || font != other.font ||
      paragraphStyle != other.paragraphStyle || link != other.link) {
    return false;
  }
  return markdownTable == other.markdownTable ||
         (markdownTable && other.markdownTable && *markdownTable == *other.markdownTable);
}

}  // namespace brivel::chat
