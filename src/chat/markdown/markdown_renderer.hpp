#pragma once

#include <optional>
#include <string_view>

#include "chat/markdown/markdown_render_result.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/font_request.hpp"

namespace brivel::chat {

/// Turns the markdown of one transcript message into attributed text with link entities. Runs
/// on the render engine's thread, never the GUI thread; keeps no state. Data text reaches the
/// text engine only as plain characters: nothing is ever interpreted as HTML.
struct MarkdownRenderer {
  static constexpr double codeHorizontalPadding = 8;
  static constexpr double quoteHeadIndent = 14;
  static constexpr double quoteRailWidth = 3;

  /// Tables are laid out at `layoutWidth` when it is above 0, else shown as their source. A
  /// message the parser could be slow on, or over 1 MiB, is shown as plain text.
  [[nodiscard]] static MarkdownRenderResult renderWithEntities(std::string_view markdown,
                                                               std::optional<double> layoutWidth);
  [[nodiscard]] static AttributedString render(std::string_view markdown);
  /// The message as plain text in the body font, with detected URLs.
  [[nodiscard]] static MarkdownRenderResult renderPlainText(std::string_view text);
  [[nodiscard]] static TextAttributes baseAttributes(const FontRequest& font);
};

}  // namespace brivel::chat
