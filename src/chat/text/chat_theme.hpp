#pragma once

#include <algorithm>
#include <cmath>

#include "chat/text/font_request.hpp"
#include "chat/text/paragraph_style.hpp"

namespace brivel::chat {

/// The transcript's fonts, font sizes, paragraph styles, metrics and corner radii, in logical
/// pixels: the one place the layouts on the render engine's thread and the views on the GUI
/// thread read them from. Constants and pure functions only, so any thread may call it. Colours
/// live with the views, which resolve them per appearance at drawing time.
struct ChatTheme {
  struct FontSize {
    static constexpr int micro = 11;
    static constexpr int small = 12;
    static constexpr int body = 14;
    static constexpr int title = 16;
    static constexpr int heading = 20;
  };

  struct Font {
    static FontRequest body() { return {.pixelSize = FontSize::body}; }
    static FontRequest bodyEmphasized() { return {.pixelSize = FontSize::body, .bold = true}; }
    static FontRequest bodyItalic() { return {.pixelSize = FontSize::body, .italic = true}; }
    // Headings of every level are bold body text, with no size step.
    static FontRequest heading1() { return bodyEmphasized(); }
    static FontRequest heading2() { return bodyEmphasized(); }
    static FontRequest heading3() { return bodyEmphasized(); }
    // Code keeps the proportional body face.
    static FontRequest codeBlock() { return body(); }
    static FontRequest inlineCode() { return body(); }
    // The platform's caption text style: 10 points, regular.
    static FontRequest caption() { return {.pixelSize = 10}; }
    static FontRequest toolHeader() {
      return {.pixelSize = FontSize::small, .weight = FontWeight::medium};
    }
    static FontRequest toolOutput() { return {.pixelSize = FontSize::small, .monospaced = true}; }
    static FontRequest toolDiff() { return toolOutput(); }
  };

  struct Metric {
    static constexpr double contentMaxWidth = 760;
    static constexpr double textPaddingH = 0;
    static constexpr double textPaddingV = 8;
    /// A fraction of the row's width, not points.
    static constexpr double userBubbleMaxWidthRatio = 0.72;
    static constexpr double userBubblePaddingH = 12;
    static constexpr double userBubblePaddingV = 8;
    static constexpr double outerMargin = 20;
    static constexpr double toolPadding = 12;
    static constexpr double toolBodyIndent = 8;
    static constexpr double inlineCodePaddingH = 6;
    static constexpr double inlineCodePaddingV = 3;
    static constexpr double inlineCodeOuterSpacing = 5;
    static constexpr double rowGap = 6;
    static constexpr double panelBorderWidth = 1;
    static constexpr double messageStatusRailWidth = 2;
    static constexpr double messageStatusTextIndent = 10;
    static constexpr double markdownTableCellPaddingH = 8;
    static constexpr double markdownTableCellPaddingV = 6;
    static constexpr double markdownTableBlockSpacing = 8;
    static constexpr double markdownTableMinRowHeight = 28;
  };

  struct Radius {
    static constexpr double toolBox = 8;
    static constexpr double codeBlock = 6;
    static constexpr double userBubble = 10;
    /// Half the height: an inline-code background is a capsule.
    static double inlineCode(double height) { return height / 2; }
  };

  /// The content column the transcript and the composer below it share: at most 760 wide,
  /// centred, at least 20 in from either side.
  struct Layout {
    static constexpr int maxColumnWidth = static_cast<int>(Metric::contentMaxWidth);
    static constexpr int columnPadding = static_cast<int>(Metric::outerMargin);
    static double columnWidth(double width) {
      return std::max(0.0, std::min(width - 2 * columnPadding, double{maxColumnWidth}));
    }
    static double columnLeft(double width) {
      return std::floor(std::max(double{columnPadding}, (width - columnWidth(width)) / 2));
    }
  };

  struct Typography {
    static constexpr double bodyLineHeightMultiple = 1.18;
    static constexpr double bodyParagraphSpacing = 8;
    /// Below a code block's background, before the text that follows it.
    static constexpr double codeBlockAfterSpacing = 8;
    /// Inside a code block's background, above its first line and below its last.
    static constexpr double codeBlockVerticalPadding = 8;
    static constexpr double codeLineHeightMultiple = 1.05;

    static ParagraphStyle body() {
      return {.lineHeightMultiple = bodyLineHeightMultiple,
              .paragraphSpacing = bodyParagraphSpacing};
    }
    static ParagraphStyle blockSeparator() { return body(); }
    static ParagraphStyle code() { return {.lineHeightMultiple = codeLineHeightMultiple}; }
    static ParagraphStyle compactOutput() { return {.lineHeightMultiple = 1.0}; }
  };
};

}  // namespace brivel::chat
