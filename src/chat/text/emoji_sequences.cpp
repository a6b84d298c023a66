/*
 * Turns the platform's emoji clusters into merged ranges, and separately rewrites selectors inside
 * a sequence for the engine.
 */
#include "chat/text/emoji_sequences.hpp"

#include <cstddef>

#include "platform/emoji_clusters.hpp"

namespace brivel::chat {

std::vector<TextRange> emojiSequences(std::u16string_view text) {
  std::vector<TextRange> ranges;
  for (const auto& cluster : platform::emojiClusters(text)) {
    const int at = static_cast<int>(cluster.start);
    const int length = static_cast<int>(cluster.length);
    // Touching clusters extend the last range: two of length 2 at 0 and 2 give one of length 4.
    if (!ranges.empty() && ranges.back().end() == at) {
      ranges.back().length += length;
    } else {
      ranges.push_back({at, length});
    }
  }
  return ranges;
}

void joinSelectorsForEngine(std::span<char16_t> sequence) {
  // A selector in last place has no follower and stays.
  for (std::size_t index = 0; index + 1 < sequence.size(); ++index) {
    const char16_t next = sequence[index + 1];
    if (sequence[index] == kEmojiPresentationSelector &&
        (next == kZeroWidthJoiner || next == kEnclosingKeycap)) {
      sequence[index] = kZeroWidthJoiner;
    }
  }
}

}  // namespace brivel::chat
