#pragma once

#include <algorithm>
#include <cmath>

#include "chat/text/font_request.hpp"
#include "chat/text/paragraph_style.hpp"

namespace brivel::chat {

/// The transcript's fonts, paragraph styles and metrics, in logical pixels. Colours live with
/// the views, which resolve them per appearance at drawing time.
struct ChatTheme {
  struct Font {
    static FontRequest body() { return {}; }
    static FontRequest bodyEmphasized() { return {.bold = true}; }
    static FontRequest heading1() { return bodyEmphasized(); }
    static FontRequest heading2() { return bodyEmphasized(); }
    static FontRequest heading3() { return bodyEmphasized(); }
    static FontRequest codeBlock() { return body(); }
    static FontRequest inlineCode() { return body(); }
    static FontRequest toolHeader() { return {.pixelSize = 12}; }
    static FontRequest toolOutput() { return {.pixelSize = 12, .monospaced = true}; }
    static FontRequest toolDiff() { return toolOutput(); }
  };

  struct Typography {
    static ParagraphStyle body() { return {.lineHeightMultiple = 1.18, .paragraphSpacing = 8}; }
    static ParagraphStyle blockSeparator() { return body(); }
    static ParagraphStyle code() { return {.lineHeightMultiple = 1.05}; }
    static ParagraphStyle compactOutput() { return {.lineHeightMultiple = 1.0}; }
  };

  struct Metric {
    static constexpr double textPaddingV = 8;
    static constexpr double textPaddingH = 0;
    static constexpr double userBubblePaddingH = 12;
    static constexpr double messageStatusTextIndent = 10;
    static constexpr double messageStatusRailWidth = 2;
    static constexpr double inlineCodePaddingH = 6;
    static constexpr double inlineCodeOuterSpacing = 5;
    static constexpr double markdownTableBlockSpacing = 8;
    static constexpr double markdownTableCellPaddingH = 8;
    static constexpr double markdownTableCellPaddingV = 6;
    static constexpr double markdownTableMinRowHeight = 28;
  };

  struct Radius {
    static constexpr double userBubble = 10;
    static double inlineCode(double height) { return height / 2; }
  };

  /// The content column the transcript and the composer below it share: at most 760 wide,
  /// centred, at least 20 in from either side.
  struct Layout {
    static constexpr int maxColumnWidth = 760;
    static constexpr int columnPadding = 20;
    static double columnWidth(double width) {
      return std::max(0.0, std::min(width - 2 * columnPadding, double{maxColumnWidth}));
    }
    static double columnLeft(double width) {
      return std::floor(std::max(double{columnPadding}, (width - columnWidth(width)) / 2));
    }
  };
};

}  // namespace brivel::chat
