#pragma once

#include <cstddef>

#include "chat/text/chat_theme.hpp"

namespace brivel::chat {

/// The one table of a tool card's geometry, in points, read by the measure on the render
/// engine's thread and by the view that draws the card: a card is drawn exactly as tall as it
/// was measured, links included.
struct ToolCardMetrics {
  /// The header line; the whole card when it has no body.
  static constexpr double headerHeight = 20;
  static constexpr double bodyTopGap = 4;
  /// Taken from the width for the body.
  static constexpr double bodyPaddingH = 10;
  /// Added below the body.
  static constexpr double bodyPaddingV = 0;
  /// A text body (and its links) sits this far right of the column's edge, beside its rail.
  static constexpr double bodyIndent = ChatTheme::Metric::toolBodyIndent;
  /// The tallest body shown; a taller one is cut here.
  static constexpr double maxBodyPreviewHeight = 300;
  /// Between a cut body and its line of links, and the line's height.
  static constexpr double actionTopGap = 6;
  static constexpr double actionHeight = 16;
  /// Between the full-output link and the collapse link.
  static constexpr double actionGap = 18;
  /// Between the header's verb, target and status.
  static constexpr double headerGap = 6;
  /// The most of the header's width a status may take beside a target.
  static constexpr double statusShareBesideTarget = 0.34;
  static constexpr double fullOutputLayoutWidth = 160;
  static constexpr double collapseLayoutWidth = 80;
  /// A running tool shows the end of its output.
  static constexpr int liveTailLineCount = 8;
  /// No character that takes room is narrower than this in a card's fonts: a width holds at
  /// most width / narrowestCharacter of them, so text past that is never measured or drawn.
  static constexpr double narrowestCharacter = 2;
  /// What a header measures of a text holds this many bytes for each character that could
  /// show: a longer character (a letter under many marks, a joined emoji) is measured cut.
  static constexpr std::size_t maxBytesPerShownCharacter = 16;
  /// How far a link's click area reaches past its text.
  static constexpr double linkHitOutsetH = 4;
  static constexpr double linkHitOutsetV = 3;
  static constexpr double railWidth = 1;
  /// The rail starts this far below the body's top and ends as far above its bottom.
  static constexpr double railInset = 1;

  /// The card's height for a body shown `bodyDisplayHeight` tall (none when absent) and cut or not.
  [[nodiscard]] static constexpr double cardHeight(bool hasBody, double bodyDisplayHeight,
                                                   bool isBodyTruncated) {
    if (!hasBody) return headerHeight;
    return headerHeight + bodyTopGap + bodyDisplayHeight +
           (isBodyTruncated ? actionTopGap + actionHeight : 0) + bodyPaddingV;
  }
  /// The top of the body, and of the line of links below a body shown `bodyDisplayHeight` tall.
  [[nodiscard]] static constexpr double bodyTop() { return headerHeight + bodyTopGap; }
  [[nodiscard]] static constexpr double actionTop(double bodyDisplayHeight) {
    return bodyTop() + bodyDisplayHeight + actionTopGap;
  }
};

}  // namespace brivel::chat
