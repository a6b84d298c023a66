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

AttributedString Placeholder::horizontalRule() {
  return makePlaceholder({.ascent = 12, .descent = 12, .width = 0}, {.horizontalRule = true});
}

AttributedString Placeholder::markdownTable(std::shared_ptr<const MarkdownTableLayout> table) {
  const PlaceholderMetrics metrics{.ascent = table->height, .descent = 0, .width = table->width};
  return makePlaceholder(metrics, {.markdownTable = std::move(table)});
}

AttributedString Placeholder::inlineCodeOuterSpacing() {
  constexpr double width = ChatTheme::Metric::inlineCodePaddingH + ChatTheme::Metric::inlineCodeOuterSpacing;
  return makePlaceholder({.width = width}, {});
}

AttributedString Placeholder::inlineCodePaddingCompensation() {
  return makePlaceholder({.width = ChatTheme::Metric::inlineCodePaddingH}, {});
}

}  // namespace brivel::chat
