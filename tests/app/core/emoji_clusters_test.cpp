#include "app/core/emoji_clusters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::app {
namespace {

// Each cluster that shows as a colour emoji is found whole, in text around it; one that shows
// as text is not.
TEST(EmojiClusters, FindsTheClustersThatShowAsColourEmoji) {
  const struct {
    const char* name;
    std::u16string cluster;
    bool emoji;
  } cases[] = {
      {"a pictograph shown as an emoji", u"\U0001F600", true},
      {"a family joined by zero-width joiners", u"\U0001F468\u200D\U0001F469\u200D\U0001F467",
       true},
      {"a skin tone", u"\U0001F44D\U0001F3FD", true},
      {"a flag", u"\U0001F1EB\U0001F1F7", true},
      {"a symbol of the first plane shown as an emoji", u"\u2B50", true},
      {"a symbol shown as text but asked as an emoji", u"\u2764\uFE0F", true},
      {"a joined sequence that starts with a symbol shown as text", u"\u2764\u200D\U0001F525",
       true},
      {"a symbol shown as text", u"\u263A", false},
      {"a pictograph asked as text", u"\U0001F600\uFE0E", false},
      {"a letter", u"a", false},
      {"a letter and a mark", u"e\u0301", false},
      {"a keycap, drawn as text", u"1\uFE0F\u20E3", false},
      {"an ideograph", u"\u4E2D", false},
      {"a letter that a skin tone follows", u"a\U0001F3FD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Between spaces, and against letters on both sides, twice over.
    const std::u16string spaced = u"ab " + c.cluster + u" c" + c.cluster;
    const std::u16string close = u"ab" + c.cluster + c.cluster + u"c";
    const auto size = c.cluster.size();
    if (c.emoji) {
      EXPECT_EQ(emojiClusters(spaced), (std::vector<TextSpan>{{3, size}, {5 + size, size}}));
      EXPECT_EQ(emojiClusters(close), (std::vector<TextSpan>{{2, size}, {2 + size, size}}));
    } else {
      EXPECT_TRUE(emojiClusters(spaced).empty());
      EXPECT_TRUE(emojiClusters(close).empty());
    }
  }
}

// Emoji side by side, with no space between, are each a cluster of their own.
TEST(EmojiClusters, PartsEmojiSideBySide) {
  const std::u16string text =
      u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F600\U0001F44D\U0001F3FD";
  const std::vector<TextSpan> expected{{0, 4}, {4, 4}, {8, 2}, {10, 4}};
  EXPECT_EQ(emojiClusters(text), expected);
}

}  // namespace
}  // namespace brivel::app
