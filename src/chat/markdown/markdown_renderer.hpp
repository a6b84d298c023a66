#pragma once

#include <cstddef>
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

  /// A message rendered in two parts: the blocks that no text appended to the message can change
  /// (`settled`, rendered from its first `settledBytes` bytes; empty while the message is one
  /// block or may define link references, which reach back to earlier blocks), and the rest.
  /// `settled` followed by `rest` is what `renderWithEntities` renders, entities aside.
  struct Piece {
    AttributedString settled;
    AttributedString rest;
    std::size_t settledBytes = 0;
  };
  /// Renders `markdown`, which the input guard allows and which is a whole message or what
  /// follows the settled bytes of one; `precedingUnit` is then the last unit of the settled text
  /// before it.
  [[nodiscard]] static Piece renderPiece(std::string_view markdown,
                                         std::optional<double> layoutWidth,
                                         std::optional<char16_t> precedingUnit);
  /// Whether `markdown` may hold a link reference definition, which changes links anywhere in
  /// the message.
  [[nodiscard]] static bool mayDefineLinkReferences(std::string_view markdown);
  /// The message as plain text in the body font, with detected URLs.
  [[nodiscard]] static MarkdownRenderResult renderPlainText(std::string_view text);
  /// The text exactly as written in the body font, nothing in it a link: for lines whose words
  /// come from elsewhere, such as a vendor's error message.
  [[nodiscard]] static MarkdownRenderResult renderLiteral(std::string_view text);
  [[nodiscard]] static TextAttributes baseAttributes(const FontRequest& font);
};

}  // namespace brivel::chat
