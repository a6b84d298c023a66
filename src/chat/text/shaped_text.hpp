#pragma once

#include <cstdint>
#include <vector>

#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// A short stretch of left-to-right text shaped in one font, as plain data. x counts from the
/// stretch's start; y is downward from the baseline.
struct ShapedText {
  struct Glyph {
    std::uint32_t index = 0;
    /// The first UTF-16 index of the cluster the glyph draws.
    int cluster = 0;
    /// Where the glyph is drawn: its pen plus the shaper's offset.
    GlyphPosition position;
  };
  std::vector<Glyph> glyphs;
  /// The caret before each index and after the last; an index inside a cluster (a ligature)
  /// gets its share of the cluster's advance.
  std::vector<float> carets;
  /// False when some character has no glyph in the font and would need a fallback font.
  bool complete = true;
};

}  // namespace brivel::chat
