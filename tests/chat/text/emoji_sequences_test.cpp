#include "chat/text/emoji_sequences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::chat {
namespace {

// A sequence is one stretch, its joiners, selectors, modifiers and joined symbols included, as
// are emoji side by side; a symbol, joiner or selector that follows no emoji is text. What the
// transcript sets in the emoji font is what the side sheet draws as an emoji: a symbol shown as
// an emoji by default, a sequence whatever its first symbol, a keycap; not what a text selector
// asks to show as text.
TEST(EmojiSequences, EachSequenceIsOneStretch) {
  const struct {
    const char* name;
    std::u16string text;
    std::vector<TextRange> ranges;
  } cases[] = {
      {"no emoji", u"plain \u2695 text", {}},
      {"emoji between letters", u"a\U0001F600b", {{1, 2}}},
      {"modifier", u"\U0001F44D\U0001F3FD!", {{0, 4}}},
      {"family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467 ", {{0, 8}}},
      {"symbol joined in", u"x \U0001F9D1\u200D\u2695\uFE0F y", {{2, 5}}},
      {"symbol with the selector", u"\u2764\uFE0F\u200D\U0001F525", {{0, 5}}},
      {"symbol alone", u"\u2764 and \u2764\uFE0F", {{6, 2}}},
      {"joiner after a letter", u"a\u200D\u2695", {}},
      {"trailing joiner", u"\U0001F600\u200D", {{0, 3}}},
      {"two apart", u"\U0001F600 \U0001F600", {{0, 2}, {3, 2}}},
      {"lone surrogate", u"\xD83D x", {}},
      {"subdivision flag tags", u"\U0001F3F4\U000E0067\U000E0062\U000E007F", {{0, 8}}},
      {"side by side", u"\U0001F600\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7", {{0, 10}}},
      {"symbol shown as an emoji alone", u"a \u2B50", {{2, 1}}},
      {"symbol shown as text joined in first", u"\u2764\u200D\U0001F525", {{0, 4}}},
      {"letter-like symbol with the selector", u"\u00A9\uFE0F", {{0, 2}}},
      {"pictograph asked as text", u"\U0001F600\uFE0E", {}},
      {"keycaps", u"1\uFE0F\u20E3 #\u20E3", {{0, 3}, {4, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emojiSequences(c.text), c.ranges);
  }
}

}  // namespace
}  // namespace brivel::chat
