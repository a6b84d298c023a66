/*
 * Checks the Unicode text functions: comparison and hashing by canonical equivalence, counting and
 * cutting by grapheme cluster, handling of whitespace, clipping to one line, and behaviour on
 * invalid UTF-8. Equality, hash and NFC form are tested together because hashed containers need
 * equal texts to have equal hashes. Many tests are tables whose rows carry a name that is traced
 * on failure. The tests share no state and can run in any order.
 */
#include "platform/unicode_text.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

using namespace std::string_literals;

// Each pair has different bytes but the same NFC form. Equality is asked in both directions, and
// the hashes must agree too, or a hashed container could miss a key that compares equal.
TEST(UnicodeText, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
  const struct {
    std::string_view name;
    std::string left;
    std::string right;
  } cases[] = {
      {"composed and decomposed e acute", "caf\u00e9", "cafe\u0301"},
      {"Hangul syllable and its jamo", "\uac00", "\u1100\u1161"},
      {"combining marks in either order", "q\u0307\u0323", "q\u0323\u0307"},
      {"angstrom sign and A ring", "\u212b", "\u00c5"},
      {"kelvin sign is the ASCII letter K", "\u212a", "K"},
      {"greek question mark is the ASCII semicolon", "a\u037e", "a;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(textEquals(c.left, c.right));
    EXPECT_TRUE(textEquals(c.right, c.left));
    EXPECT_EQ(textHash(c.left), textHash(c.right));
    EXPECT_EQ(toNfc(c.left), toNfc(c.right));
  }
}

// Hashes are not compared here, since different texts may share one. The ligature is equal to "fi"
// only under compatibility normalisation, which NFC does not apply. The s suffix keeps the bytes
// after the embedded NUL, so that row differs only beyond it.
TEST(UnicodeText, DifferentTextsAreNotEqual) {
  const struct {
    std::string_view name;
    std::string left;
    std::string right;
  } cases[] = {
      {"ASCII differing in the last byte", "abc", "abd"},
      {"ASCII prefix", "abc", "ab"},
      {"empty and not", "", "a"},
      {"embedded NUL", "a\0b"s, "a\0c"s},
      {"case differs", "Straße", "STRASSE"},
      {"base letter without its mark", "e", "e\u0301"},
      {"compatibility ligature is not canonical", "\ufb01", "fi"},
      {"different marks", "e\u0301", "e\u0300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(textEquals(c.left, c.right));
    EXPECT_FALSE(textEquals(c.right, c.left));
  }
}

TEST(UnicodeText, AsciiIsItsOwnNormalFormAndHashesByItsBytes) {
  const std::string ascii = "0f8fad5b-d9cb-469f-a165-70867728950e\n\t~";
  EXPECT_EQ(toNfc(ascii), ascii);
  EXPECT_TRUE(textEquals(ascii, std::string(ascii)));
  // ASCII is already in NFC, so its hash must be that of the unchanged bytes.
  EXPECT_EQ(textHash(ascii), std::hash<std::string_view>{}(ascii));
  // A non-ASCII spelling hashes as its NFC bytes, the same function as for ASCII.
  EXPECT_EQ(textHash("\u212a"), std::hash<std::string_view>{}("K"));
  EXPECT_EQ(textHash("cafe\u0301"), std::hash<std::string_view>{}("caf\u00e9"));
}

TEST(UnicodeText, ContainerOverloadsCompareEachText) {
  using Map = std::map<std::string, std::string>;
  // Two absent values are equal, but an absent value differs from a present empty string.
  EXPECT_TRUE(textEquals(std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_FALSE(textEquals(std::optional<std::string>(), std::optional<std::string>("")));
  EXPECT_TRUE(
      textEquals(std::optional<std::string>("\u00e9"), std::optional<std::string>("e\u0301")));

  EXPECT_TRUE(textEquals(std::vector<std::string>{"a", "\u00e9"},
                         std::vector<std::string>{"a", "e\u0301"}));
  // Lists compare by position and length: the same texts in another order differ, and so does a
  // list with one more entry.
  EXPECT_FALSE(textEquals(std::vector<std::string>{"a", "b"}, std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(textEquals(std::vector<std::string>{"a"}, std::vector<std::string>{"a", "a"}));

  // Equivalent keys spelled differently sort differently by bytes; they must still match.
  const Map composed{{"\u00e9", "1"}, {"f", "\u00e9"}, {"e\u0302", "2"}};
  // By bytes the first map is ordered e with circumflex, f, e with acute, and this one e with
  // acute, f, e with circumflex. Walking both in step would pair the wrong keys.
  const Map decomposed{{"e\u0301", "1"}, {"f", "e\u0301"}, {"\u00ea", "2"}};
  EXPECT_TRUE(textEquals(composed, decomposed));
  // One differing value, or one missing entry as in the next check, is enough to make the maps
  // unequal.
  EXPECT_FALSE(textEquals(composed, Map{{"\u00e9", "1"}, {"f", "\u00e9"}, {"e\u0302", "3"}}));
  EXPECT_FALSE(textEquals(composed, Map{{"\u00e9", "1"}, {"f", "\u00e9"}}));
  // A map holding two spellings of one key still equals itself.
  const Map twoSpellings{{"\u00e9", "1"}, {"e\u0301", "2"}};
  EXPECT_TRUE(textEquals(twoSpellings, Map(twoSpellings)));
  // Both entries on the right have an equal partner on the left, the one with value 2, but the
  // left entry with value 1 has none. Looking up matches from one side only could therefore call
  // these maps equal.
  EXPECT_FALSE(textEquals(twoSpellings, Map{{"\u00e9", "2"}, {"e\u0301", "2"}}));

  EXPECT_TRUE(textEquals(std::optional<Map>(composed), std::optional<Map>(decomposed)));
  EXPECT_FALSE(textEquals(std::optional<Map>(), std::optional<Map>(Map{})));
}

// The set needs both functors: the hash leads to the right bucket and the equality accepts the
// other spelling there. The insert is refused because an equivalent key is already present.
TEST(UnicodeText, FunctorsFindEquivalentKeysInHashedSets) {
  std::unordered_set<std::string, TextHash, TextEqual> names{"caf\u00e9", "K"};
  EXPECT_EQ(names.count("cafe\u0301"), 1U);
  EXPECT_EQ(names.count("\u212a"), 1U);
  EXPECT_FALSE(names.insert("cafe\u0301").second);
}

TEST(UnicodeText, CutsAfterGraphemeClustersAndTrimsHorizontalWhitespace) {
  // The clusters are a, e with its accent, CR LF, and z, taking 1, 3, 2 and 1 bytes. Two clusters
  // therefore end at byte 4 and three at byte 6, and asking for 9 gives the full length of 7.
  const std::string text = "ae\u0301\r\nz";
  EXPECT_EQ(graphemePrefixLength(text, 0), 0U);
  EXPECT_EQ(graphemePrefixLength(text, 2), 4U);
  EXPECT_EQ(graphemePrefixLength(text, 3), 6U);
  EXPECT_EQ(graphemePrefixLength(text, 9), text.size());
  EXPECT_EQ(trimHorizontalWhitespace("\t\u00a0 a b\u3000 "), "a b");
  // Line feeds are not horizontal whitespace, so they stay.
  EXPECT_EQ(trimHorizontalWhitespace("\na\n"), "\na\n");
}

// Regional indicators pair up from the left, so three of them make one flag and one single
// cluster. The mixed row has the clusters a, b, CR LF, accented e, flag, x and a lone CR, which is
// 7 clusters from 10 scalars.
TEST(UnicodeText, CountsGraphemeClustersAndScalars) {
  const struct {
    std::string_view name;
    std::string text;
    std::size_t graphemes;
    std::size_t scalars;
  } cases[] = {
      {"empty", "", 0, 0},
      {"ASCII", "abc", 3, 3},
      {"CR LF is one cluster", "a\r\nb", 3, 4},
      {"combining mark", "e\u0301x", 2, 3},
      {"two combining marks", "q\u0307\u0323", 1, 3},
      {"Hangul jamo", "\u1100\u1161\u11a8", 1, 3},
      {"emoji with skin tone", "\U0001f44d\U0001f3fd", 1, 2},
      {"family joined by ZWJ", "\U0001f468\u200d\U0001f469\u200d\U0001f467", 1, 5},
      {"two flags", "\U0001f1fa\U0001f1f8\U0001f1ec\U0001f1e7", 2, 4},
      {"three regional indicators", "\U0001f1fa\U0001f1f8\U0001f1ec", 2, 3},
      {"keycap", "1\ufe0f\u20e3", 1, 3},
      {"ASCII between clusters", "ab\r\ne\u0301\U0001f1fa\U0001f1f8x\r", 7, 10},
      {"prepend before ASCII", "\u0600a", 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(countGraphemes(c.text), c.graphemes);
    EXPECT_EQ(countScalars(c.text), c.scalars);
  }
}

// Only the ends are trimmed. In the row with a trailing combining mark the text ends in the mark,
// not in the space before it, so nothing is removed.
TEST(UnicodeText, TrimsUnicodeWhitespaceAndNewlines) {
  const struct {
    std::string_view name;
    std::string text;
    std::string_view trimmed;
  } cases[] = {
      {"ASCII spaces", "  a b  ", "a b"},
      {"controls", "\t\n\v\f\r a \r\n", "a"},
      {"next line U+0085", "\u0085a\u0085", "a"},
      {"no-break and ideographic spaces", "\u00a0a\u3000", "a"},
      {"line and paragraph separators", "\u2028a\u2029", "a"},
      {"en quad and narrow no-break space", "\u2000a\u202f", "a"},
      {"only whitespace", " \u00a0\n\u3000", ""},
      {"empty", "", ""},
      {"zero width space is not whitespace", "\u200ba\u200b", "\u200ba\u200b"},
      {"trailing combining mark stays", "a \u0301", "a \u0301"},
      {"inner whitespace stays", "a \u3000 b", "a \u3000 b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimWhitespace(c.text), c.trimmed);
  }
}

// Offsets count bytes, not characters: the no-break space after the accented e is found at 2
// because that letter takes two bytes. Without whitespace the result is npos.
TEST(UnicodeText, FindsTheFirstUnicodeWhitespace) {
  const struct {
    std::string_view name;
    std::string text;
    std::size_t offset;
  } cases[] = {
      {"ASCII space", "ab c", 2},
      {"ideographic space after a name", "compact\u3000now", 7},
      {"no-break space after a multi-byte letter", "\u00e9\u00a0x", 2},
      {"line separator", "a\u2028", 1},
      {"tab at the start", "\tx", 0},
      {"zero width space is not whitespace", "a\u200bb", std::string_view::npos},
      {"none", "abc", std::string_view::npos},
      {"empty", "", std::string_view::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findWhitespace(c.text), c.offset);
  }
}

// A run may mix different kinds of whitespace and still becomes one ASCII space, while runs at
// either end vanish altogether.
TEST(UnicodeText, CollapsesEveryRunOfWhitespaceToOneSpace) {
  const struct {
    std::string_view name;
    std::string text;
    std::string_view collapsed;
  } cases[] = {
      {"runs and ends", " ls\n  -la\t/srv \r\n", "ls -la /srv"},
      {"separators", "a\u2028b\u3000\u00a0c", "a b c"},
      {"only whitespace", " \n\t", ""},
      {"zero width space is not whitespace", "a\u200bb", "a\u200bb"},
      {"invalid bytes stay", "a \x80", "a \x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collapseWhitespace(c.text), c.collapsed);
  }
}

// One character that draws is enough for false, so the joiner inside the emoji changes nothing.
// Spaces and line breaks count as drawing because they take up room, unlike the other control
// characters in the table.
TEST(UnicodeText, TellsWhatDrawsNothing) {
  const struct {
    std::string_view name;
    std::string text;
    bool drawsNothing;
  } cases[] = {
      {"empty", "", true},
      {"zero-width spaces and joiners", "\u200B\u200C\u200D\u2060\uFEFF", true},
      {"direction marks and embeddings", "\u200E\u202E\u2066", true},
      {"controls", "\x01\x1B\x7F", true},
      {"a variation selector alone", "\uFE0F", true},
      {"a letter", "a", false},
      {"white space draws room", " ", false},
      {"a line break", "\n", false},
      {"a joined emoji", "\U0001F468\u200D\U0001F469", false},
      {"a mark alone", "\u0301", false},
      {"an invalid byte draws its replacement", "\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawsNothing(c.text), c.drawsNothing);
  }
}

TEST(UnicodeText, ClipsOneLineByCharactersAndBytes) {
  // These are 1200 bytes, far above the limit of 100 in the rows that use them, so characters that
  // draw nothing must not use up either limit.
  std::string zeroWidth;
  for (int index = 0; index < 400; ++index) zeroWidth += "\u200B";
  // One cluster of 1 + 100 * 2 = 201 bytes. Cut at 9 bytes it keeps the letter and four whole
  // marks, as 1 + 4 * 2 = 9.
  std::string marks = "e";
  for (int index = 0; index < 100; ++index) marks += "\u0301";
  const struct {
    std::string_view name;
    std::string text;
    std::size_t maxCharacters;
    std::size_t maxBytes;
    std::string clipped;
  } cases[] = {
      {"folded to one line", "  a\n\n b\r c  ", 10, 100, "a b c"},
      {"what draws nothing is left out", zeroWidth + "a" + zeroWidth + "b", 10, 100, "ab"},
      {"nothing that draws", zeroWidth, 10, 100, ""},
      {"cut at characters", "abcdef", 3, 100, "abc~"},
      {"cut at bytes before a character", "ab\u00E9", 10, 3, "ab~"},
      {"one character longer than the bytes is cut inside",
       marks, 10, 9, marks.substr(0, 9) + "~"},
      {"a space is not counted at the cut", "ab cd", 2, 100, "ab~"},
  };
  // The mark "~" is added on top of the limits: three characters of "abcdef" give "abc~". With 3
  // bytes allowed, "ab" and a two-byte letter would need 4, so the letter is dropped whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clippedLine(c.text, c.maxCharacters, c.maxBytes, "~"), c.clipped);
  }
  // A text read only in part counts as cut.
  EXPECT_EQ(clippedLine(zeroWidth + "a", 10, 100, "~", 30), "");
  // The last argument stops the reading after "ab", so the mark appears although neither the
  // character nor the byte limit was reached. In the check above, reading ends among the
  // zero-width spaces and the result stays empty, without a mark.
  EXPECT_EQ(clippedLine("ab" + std::string(100, 'c'), 10, 100, "~", 2), "ab~");
}

// Invalid text must come back from toNfc unchanged and still compare and hash consistently. The
// two long rows place the non-ASCII byte after 16 and 17 ASCII letters, so a check that takes many
// bytes at once has to notice it too.
TEST(UnicodeText, InvalidUtf8IsHandledWithoutNormalising) {
  const struct {
    std::string_view name;
    std::string text;
    bool isValid;
  } cases[] = {
      {"four-byte scalar", "\U0001f600", true},       {"ASCII with NUL", "a\0b"s, true},
      {"lone continuation byte", "a\x80", false},     {"truncated sequence", "a\xe2\x82", false},
      {"overlong slash", "\xc0\xaf", false},          {"encoded surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false}, {"byte FF", "\xff", false},
      {"long ASCII runs around a scalar", "abcdefghijklmnop\u00e9abcdefghijklmnop", true},
      {"bad byte after a long ASCII run", "abcdefghijklmnopq\x80rstuvwxyz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUtf8(c.text), c.isValid);
    // The remaining checks describe invalid input only.
    if (c.isValid) continue;
    EXPECT_EQ(toNfc(c.text), c.text);
    EXPECT_TRUE(textEquals(c.text, std::string(c.text)));
    EXPECT_FALSE(textEquals(c.text, c.text + "x"));
    EXPECT_EQ(textHash(c.text), textHash(std::string(c.text)));
    EXPECT_EQ(countScalars(c.text), c.text.size());  // every byte here is a scalar or invalid
    EXPECT_GE(countGraphemes(c.text), 1U);
  }
  // Each invalid byte counts as one scalar, and trimming stops at it.
  EXPECT_EQ(countScalars("e\u0301\xe2\x82"), 4U);
  EXPECT_EQ(trimWhitespace(" \x80 "), "\x80");
  // E2 80 begins the encoding of several whitespace characters, such as U+2028, but without its
  // third byte it is invalid and must stay.
  EXPECT_EQ(trimWhitespace(" \xe2\x80 "), "\xe2\x80");
  EXPECT_EQ(trimWhitespace("a\xc2\x85"), "a");
  // A lone 85 is an invalid byte, not U+0085, whose encoding C2 85 is trimmed in the check above.
  EXPECT_EQ(trimWhitespace("a\x85"), "a\x85");
}

}  // namespace
}  // namespace brivel::platform
