#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "chat/text/text_range.hpp"

namespace brivel::chat {

inline constexpr char16_t kZeroWidthJoiner = u'\u200D';
/// Asks for the emoji look of the character before it.
inline constexpr char16_t kEmojiPresentationSelector = u'\uFE0F';
/// Draws a keycap around the digit, "#" or "*" before it.
inline constexpr char16_t kEnclosingKeycap = u'\u20E3';

/// The stretches of `text` that are set in the emoji font: its emoji clusters
/// (`platform::emojiClusters`), those side by side in one stretch. A cluster stays in one
/// stretch, so one font shapes it and can draw its one glyph for the whole; the engine's own
/// fallback takes a font per character and gives some of them to text fonts. Ranges in UTF-16
/// units, in order, apart from each other.
[[nodiscard]] std::vector<TextRange> emojiSequences(std::u16string_view text);

/// Turns each presentation selector of the emoji `sequence` that a joiner or an enclosing keycap
/// follows into a joiner, in place. The engine sends a selector, which the emoji font does not
/// map, to another font, splitting the sequence there so that the font's glyph for the whole
/// is not found; its sequences skip a joiner as they skip the selector.
void joinSelectorsForEngine(std::span<char16_t> sequence);

}  // namespace brivel::chat
