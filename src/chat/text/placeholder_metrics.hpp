#pragma once

namespace brivel::chat {

/// The box an object replacement character stands for on its line: a fixed ascent, descent and
/// advance, in place of any glyph.
struct PlaceholderMetrics {
  double ascent = 0;
  double descent = 0;
  double width = 0;
  bool operator==(const PlaceholderMetrics&) const = default;
};

}  // namespace brivel::chat
