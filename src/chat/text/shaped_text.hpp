#pragma once

#include <cstdint>
#include <vector>

#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// A short stretch of left-to-right text shaped in one font, as plain data. x counts from the
/// stretch's start; y is downward from the baseline.
struct ShapedText {
  std::vector<std::uint32_t> glyphs;
  /// Where each glyph is drawn: its pen plus the shaper's offset.
  std::vector<PointF> positions;
  /// The first UTF-16 index of the cluster each glyph draws.
  std::vector<int> clusters;
  /// The caret before each index and after the last; an index inside a cluster (a ligature)
  /// gets its share of the cluster's advance.
  std::vector<double> carets;
  /// False when some character has no glyph in the font and would need a fallback font.
  bool complete = true;
};

}  // namespace brivel::chat
