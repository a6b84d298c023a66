#pragma once

#include <string_view>
#include <vector>

#include "chat/text/text_range.hpp"

namespace brivel::chat {

inline constexpr char16_t kZeroWidthJoiner = u'\u200D';
/// Asks for the emoji look of the character before it.
inline constexpr char16_t kEmojiPresentationSelector = u'\uFE0F';

/// The stretches of `text` that are set in the emoji font: emoji with their joiners, presentation
/// selectors and modifiers, and the symbols of the first plane that an emoji sequence holds (a
/// heart, a staff of Aesculapius, a gender sign) or that ask for the emoji look with a
/// presentation selector. A sequence stays in one stretch, so one font shapes it and can draw its
/// one glyph for the whole; the engine's own fallback takes a font per character and gives some
/// of them to text fonts. Ranges in UTF-16 units, in order, apart from each other.
[[nodiscard]] std::vector<TextRange> emojiSequences(std::u16string_view text);

}  // namespace brivel::chat
