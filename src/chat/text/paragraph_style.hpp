#pragma once

namespace brivel::chat {

enum class TextAlignment { left, center, right };

/// How the lines of one paragraph are placed. A line height multiple of 0 keeps the font's own
/// line height; a negative tail indent counts from the trailing edge of the layout width.
struct ParagraphStyle {
  double lineHeightMultiple = 0;
  double paragraphSpacing = 0;
  double firstLineHeadIndent = 0;
  double headIndent = 0;
  double tailIndent = 0;
  TextAlignment alignment = TextAlignment::left;
  bool operator==(const ParagraphStyle&) const = default;
};

}  // namespace brivel::chat
