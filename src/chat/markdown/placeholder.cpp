#include "chat/markdown/placeholder.hpp"

#include "chat/text/chat_theme.hpp"
#include "chat/text/markdown_table_layout.hpp"

namespace brivel::chat {
namespace {

AttributedString makePlaceholder(PlaceholderMetrics metrics, TextAttributes attributes) {
  attributes.placeholder = metrics;
  return AttributedString(u"\uFFFC", attributes);
}

}  // namespace

// The fixed placeholders are copies of one string each, sharing its attribute set: a code span
// takes one on each side in every laid-out row, and a set of its own for each would cost more
// than the row's other runs.
AttributedString Placeholder::horizontalRule() {
  static const AttributedString rule =
      makePlaceholder({.ascent = 12, .descent = 12, .width = 0}, {.horizontalRule = true});
  return rule;
}

AttributedString Placeholder::markdownTable(std::shared_ptr<const MarkdownTableLayout> table) {
  const PlaceholderMetrics metrics{.ascent = table->height, .descent = 0, .width = table->width};
  return makePlaceholder(metrics, {.markdownTable = std::move(table)});
}

AttributedString Placeholder::inlineCodeOuterSpacing() {
  constexpr double width = ChatTheme::Metric::inlineCodePaddingH + ChatTheme::Metric::inlineCodeOuterSpacing;
  static const AttributedString spacing = makePlaceholder({.width = width}, {});
  return spacing;
}

AttributedString Placeholder::inlineCodePaddingCompensation() {
  static const AttributedString compensation =
      makePlaceholder({.width = ChatTheme::Metric::inlineCodePaddingH}, {});
  return compensation;
}

}  // namespace brivel::chat
