#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace brivel::app {

/// A run of a UTF-16 text: its first unit and how many units it takes.
struct TextSpan {
  std::size_t start = 0;
  std::size_t length = 0;

  bool operator==(const TextSpan&) const = default;
};

/// Whether code point `code` is a printable ASCII character: a column wide, and a cluster of
/// its own beside another (no grapheme rule joins two of them), so that a walk over a text's
/// clusters passes it without a look-up. A negative `code` (none) is not one.
[[nodiscard]] constexpr bool isPrintableAscii(std::int32_t code) noexcept {
  return code >= 0x20 && code < 0x7F;
}

/// The code point at `index` of UTF-16 `text` and the units it takes; a lone surrogate is one
/// unit.
[[nodiscard]] std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text,
                                                           std::size_t index);

/// The grapheme clusters of UTF-16 `text` that show as a colour emoji, in order: a character
/// shown as an emoji by default (the pictographs from U+1F000 on, and those of the Basic
/// Multilingual Plane that the emoji data presents as emoji), one a variation selector asks to
/// show as an emoji (U+FE0F), a skin tone, a pictograph a zero-width joiner joins to another,
/// and a pair of regional indicators (a flag). A pictograph that a text selector (U+FE0E)
/// follows, or that shows as text by default alone (U+263A, U+2764), is not one.
[[nodiscard]] std::vector<TextSpan> emojiClusters(std::u16string_view text);

}  // namespace brivel::app
