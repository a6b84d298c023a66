#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace brivel::platform {

/// A user-perceived character of a UTF-16 text that shows as a colour emoji: its first unit and
/// how many units it takes.
struct EmojiCluster {
  std::size_t start = 0;
  std::size_t length = 0;

  bool operator==(const EmojiCluster&) const = default;
};

/// The grapheme clusters of UTF-16 `text` that show as a colour emoji, in order, each whole:
/// - a character shown as an emoji by default: those of the Basic Multilingual Plane and of the
///   enclosed alphanumerics and ideographs that the emoji data presents as emoji (with the six
///   letters and ideographs of those blocks that only the emoji font draws), and every
///   pictograph and skin tone from U+1F300 on;
/// - a pictograph that a variation selector asks to show as an emoji (U+FE0F), that a skin tone
///   follows, or that a zero-width joiner joins to another, a symbol shown as text alone
///   included (U+2764 U+200D U+1F525);
/// - a pair of regional indicators (a flag), and a lone one;
/// - a keycap: a digit, "#" or "*" with the enclosing keycap U+20E3, the selector U+FE0F
///   between them or not.
/// A cluster that a text selector (U+FE0E) holds, or a symbol shown as text by default alone
/// (U+263A, U+2764), is not one. Joiners, selectors, modifiers and the tags of a subdivision
/// flag stay in their cluster, so one font shapes it whole.
[[nodiscard]] std::vector<EmojiCluster> emojiClusters(std::u16string_view text);

}  // namespace brivel::platform
