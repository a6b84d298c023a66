#include "chat/text/emoji_sequences.hpp"

#include <cstddef>

namespace brivel::chat {
namespace {

// Emoji, flags and the tags of subdivision flags: what the engine sets in the emoji font.
bool isEmojiCodePoint(char32_t code) {
  return (code >= 0x1F000 && code <= 0x1FAFF) || (code >= 0xE0020 && code <= 0xE007F);
}

// Symbols of the first plane that emoji sequences hold or that take a presentation selector.
bool isSymbol(char16_t unit) {
  return (unit >= 0x2100 && unit <= 0x2BFF) || unit == 0x3030 || unit == 0x303D || unit == 0x3297 ||
         unit == 0x3299;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::vector<TextRange> emojiSequences(std::u16string_view text) {
  std::vector<TextRange> ranges;
  bool previousIsEmoji = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    std::size_t length = 0;
    const bool beforeSelector =
        index + 1 < text.size() && text[index + 1] == kEmojiPresentationSelector;
    const bool afterJoiner = index > 0 && text[index - 1] == kZeroWidthJoiner && previousIsEmoji;
    if (isSymbol(unit) && (beforeSelector || afterJoiner)) {
      length = 1;
    } else if ((unit == kZeroWidthJoiner || unit == kEmojiPresentationSelector) &&
               previousIsEmoji) {
      length = 1;
    } else if (isHighSurrogate(unit) && index + 1 < text.size() &&
               isLowSurrogate(text[index + 1])) {
      const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                            (static_cast<char32_t>(text[index + 1]) - 0xDC00);
      if (isEmojiCodePoint(code)) length = 2;
    }
    previousIsEmoji = length > 0;
    if (length == 0) continue;
    const int at = static_cast<int>(index);
    if (!ranges.empty() && ranges.back().end() == at) {
      ranges.back().length += static_cast<int>(length);
    } else {
      ranges.push_back({at, static_cast<int>(length)});
    }
    index += length - 1;
  }
  return ranges;
}

}  // namespace brivel::chat
