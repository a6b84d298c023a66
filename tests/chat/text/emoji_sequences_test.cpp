#include "chat/text/emoji_sequences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::chat {
namespace {

// A sequence is one stretch, its joiners, selectors, modifiers and joined symbols included; a
// symbol, joiner or selector that follows no emoji is text.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emojiSequences(c.text), c.ranges);
  }
}

}  // namespace
}  // namespace brivel::chat
