#include "chat/text/text_attributes.hpp"

#include "chat/text/markdown_table_layout.hpp"

namespace brivel::chat {

bool TextAttributes::operator==(const TextAttributes& other) const {
  const bool tablesEqual = markdownTable == other.markdownTable ||
                           (markdownTable && other.markdownTable &&
                            *markdownTable == *other.markdownTable);
  return font == other.font && paragraphStyle == other.paragraphStyle && link == other.link &&
         underline == other.underline && strikethrough == other.strikethrough &&
         horizontalRule == other.horizontalRule && codeBlockLine == other.codeBlockLine &&
         inlineCode == other.inlineCode && quoteRail == other.quoteRail && tablesEqual &&
         placeholder == other.placeholder;
}

}  // namespace brivel::chat
