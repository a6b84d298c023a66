/*
 * Checks the search for colour emoji in UTF-16 text, which returns the start and length, in code
 * units, of each cluster that shows as one. A table of clusters is tried between different
 * neighbours, to show that these neither hide a cluster nor become part of it. A second test packs
 * emoji together without gaps, to check where one ends and the next begins.
 */
#include "platform/emoji_clusters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::platform {
namespace {

// Each cluster that shows as a colour emoji is found whole, at the start and the end of the text
// and beside letters, digits and joiners; one that shows as text is not.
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
      {"a subdivision flag",
       u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", true},
      {"a symbol of the first plane shown as an emoji", u"\u2B50", true},
      {"a symbol shown as text but asked as an emoji", u"\u2764\uFE0F", true},
      {"a letter-like symbol asked as an emoji", u"\u00A9\uFE0F", true},
      {"a joined sequence that starts with a symbol shown as text", u"\u2764\u200D\U0001F525",
       true},
      {"a symbol joined in with its selector", u"\U0001F9D1\u200D\u2695\uFE0F", true},
      {"an enclosed ideograph shown as an emoji", u"\U0001F21A", true},
      {"an enclosed letter only the emoji font draws", u"\U0001F170", true},
      {"a pictograph shown as text by default past U+1F300", u"\U0001F321", true},
      {"a trailing joiner", u"\U0001F600\u200D", true},
      {"a keycap", u"1\uFE0F\u20E3", true},
      {"a keycap of a hash", u"#\uFE0F\u20E3", true},
      {"a keycap of an asterisk", u"*\uFE0F\u20E3", true},
      {"a keycap without the selector", u"7\u20E3", true},
      {"a keycap asked as text", u"1\uFE0E\u20E3", false},
      {"a letter in a keycap", u"a\uFE0F\u20E3", false},
      {"a digit asked as an emoji without the keycap", u"1\uFE0F", false},
      {"a symbol shown as text", u"\u263A", false},
      {"a symbol shown as text that sequences hold", u"\u2695", false},
      {"a pictograph asked as text", u"\U0001F600\uFE0E", false},
      {"a letter-like symbol", u"\u00A9", false},
      {"a letter", u"a", false},
      {"a letter and a mark", u"e\u0301", false},
      {"an ideograph", u"\u4E2D", false},
      {"a letter that a skin tone follows", u"a\U0001F3FD", false},
      {"a lone surrogate", u"\xD83D", false},
  };
  // These neighbours can tempt a wrong match: a digit may begin a keycap, and a joiner may tie the
  // letter before it to the cluster.
  const std::u16string befores[] = {u"", u"ab ", u"ab", u"1", u"x\u200D"};
  const std::u16string afters[] = {u" c", u"2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& before : befores) {
      for (const auto& after : afters) {
        SCOPED_TRACE(::testing::PrintToString(before.size()) + " before, " +
                     ::testing::PrintToString(after.size()) + " after");
        // The second copy closes the text, so each cluster is tried both with something behind it
        // and at the very end.
        const std::u16string text = before + c.cluster + after + c.cluster;
        const auto clusters = emojiClusters(text);
        if (c.emoji) {
          // With "ab " before, a flag of 4 units and " c" after, the flag is expected at 3 and
          // again at 3 + 4 + 2 = 9.
          const std::vector<EmojiCluster> expected{
              {before.size(), c.cluster.size()},
              {before.size() + c.cluster.size() + after.size(), c.cluster.size()}};
          EXPECT_EQ(clusters, expected);
        } else {
          EXPECT_TRUE(clusters.empty());
        }
      }
    }
  }
}

// Emoji side by side, with no space between, are each a cluster of their own.
TEST(EmojiClusters, PartsEmojiSideBySide) {
  const std::u16string text =
      u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F600\U0001F44D\U0001F3FD1\uFE0F\u20E3#\u20E3";
  // A surrogate pair counts as 2 units, so each flag takes 4, the face 2 and the thumb with its
  // skin tone 4. The keycap of 1 takes 3, and that of # only 2 as it has no selector. Each start
  // is the sum of the lengths before it: 4 + 4 + 2 + 4 = 14 for the first keycap.
  const std::vector<EmojiCluster> expected{{0, 4}, {4, 4}, {8, 2}, {10, 4}, {14, 3}, {17, 2}};
  EXPECT_EQ(emojiClusters(text), expected);
}

}  // namespace
}  // namespace brivel::platform
