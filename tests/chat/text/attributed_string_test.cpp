/*
 * Checks text that carries its attributes as runs over UTF-16 characters. Appending, inserting and
 * changing attributes must leave equal neighbouring runs joined, because equality compares the
 * runs; hashing and comparing a range in place must agree with a copy of it. Ranges are written as
 * a location and a length, not as a start and an end.
 */
#include "chat/text/attributed_string.hpp"

#include <gtest/gtest.h>

namespace brivel::chat {
namespace {

TextAttributes bold() { return {.font = {.bold = true}}; }

TEST(AttributedString, AppendMergesEqualRunsAndKeepsDifferentOnesApart) {
  AttributedString string(u"ab", {});
  string.append(u"cd", TextAttributes{});
  string.append(u"ef", bold());
  const auto runs = string.runs();
  // The first two pieces have equal attributes and become one run of four characters; bold starts
  // the second run at 4.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].range, (TextRange{0, 4}));
  EXPECT_EQ(runs[1].range, (TextRange{4, 2}));
  EXPECT_TRUE(runs[1].attributes.font.bold);
}

TEST(AttributedString, AddAttributesSplitsRunsAtTheRangeEdgesAndMergesBack) {
  AttributedString string(u"abcdef", {});
  string.addAttributes({2, 2}, [](TextAttributes& a) { a.inlineCode = true; });
  // The range covers "cd", so the text falls into "ab", "cd" and "ef".
  ASSERT_EQ(string.runs().size(), 3u);
  EXPECT_EQ(string.rangesOf([](const TextAttributes& a) { return a.inlineCode; }),
            (std::vector<TextRange>{{2, 2}}));
  // Clearing the flag over the whole text makes the three runs equal again, so they must collapse
  // into one.
  string.addAttributes({0, 6}, [](TextAttributes& a) { a.inlineCode = false; });
  EXPECT_EQ(string.runs().size(), 1u);
}

TEST(AttributedString, InsertShiftsLaterRuns) {
  AttributedString string(u"ad", {});
  string.addAttributes({1, 1}, [](TextAttributes& a) { a.quoteRail = true; });
  // The rail sits on "d" at 1. Two characters inserted before it must carry it along to 3, and "a"
  // must stay without it.
  string.insert(1, AttributedString(u"bc", bold()));
  EXPECT_EQ(string.text(), u"abcd");
  EXPECT_TRUE(string.attributesAt(1).font.bold);
  EXPECT_TRUE(string.attributesAt(3).quoteRail);
  EXPECT_FALSE(string.attributesAt(0).quoteRail);
}

// Equality compares runs one by one, so a string left with two equal neighbouring runs differs
// from the same text built by appending.
TEST(AttributedString, InsertJoinsEqualRunsAtBothSeams) {
  const TextAttributes plain;
  const auto built = [](std::initializer_list<std::pair<std::u16string, TextAttributes>> pieces) {
    AttributedString string;
    for (const auto& [text, attributes] : pieces) string.append(text, attributes);
    return string;
  };
  // Each case inserts into plain "ab" followed by bold "cd", so index 2 is the seam, where the new
  // text can join the run on either side. With plain "x" and bold "y" put there, both ends join
  // and two runs of three characters remain.
  const struct {
    const char* name;
    int index;
    AttributedString inserted;
    AttributedString expected;
  } cases[] = {
      {"plain into plain", 1, AttributedString(u"x", plain),
       built({{u"axb", plain}, {u"cd", bold()}})},
      {"bold before bold", 2, AttributedString(u"x", bold()),
       built({{u"ab", plain}, {u"xcd", bold()}})},
      {"plain then bold across the seam", 2, built({{u"x", plain}, {u"y", bold()}}),
       built({{u"abx", plain}, {u"ycd", bold()}})},
      {"bold at the start", 0, AttributedString(u"x", bold()),
       built({{u"x", bold()}, {u"ab", plain}, {u"cd", bold()}})},
      {"plain at the start", 0, AttributedString(u"x", plain),
       built({{u"xab", plain}, {u"cd", bold()}})},
      {"bold inside bold", 3, AttributedString(u"x", bold()),
       built({{u"ab", plain}, {u"cxd", bold()}})},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto string = built({{u"ab", plain}, {u"cd", bold()}});
    string.insert(entry.index, entry.inserted);
    EXPECT_EQ(string, entry.expected);
  }
}

TEST(AttributedString, RangesOfJoinAdjacentRunsWithEqualValues) {
  AttributedString string(u"ab", {.link = "https://a.example"});
  string.append(u"cd", TextAttributes{.link = "https://a.example", .underline = true});
  string.append(u"ef", TextAttributes{.link = "https://b.example"});
  // The first two runs differ in their underline, but the function returns only the link, so they
  // count as one range; the other link starts a new one at 4.
  const auto ranges = string.rangesOf([](const TextAttributes& a) { return a.link; });
  EXPECT_EQ(ranges, (std::vector<TextRange>{{0, 4}, {4, 2}}));
}

TEST(AttributedString, EqualityComparesCharactersAndAttributes) {
  const AttributedString plain(u"abc", {});
  EXPECT_EQ(plain, AttributedString(u"abc", {}));
  EXPECT_EQ(plain.hash(), AttributedString(u"abc", {}).hash());
  EXPECT_NE(plain, AttributedString(u"abc", bold()));
  EXPECT_NE(plain, AttributedString(u"abd", {}));
  EXPECT_EQ(plain.substring({1, 2}), AttributedString(u"bc", {}));
}

// A paragraph is looked up in place: the range must hash and compare as its copy would.
TEST(AttributedString, ARangeHashesAndComparesAsItsSubstring) {
  AttributedString string(u"plain ", {});
  string.append(u"bold", bold());
  string.append(u" tail\nnext", TextAttributes{});
  // Bold covers 6 to 10 of these 20 characters: {6, 4} is exactly that run, {2, 6} ends inside it
  // and {4, 8} crosses both its edges. Runs must therefore be clipped to the range and counted
  // from its start.
  const TextRange ranges[] = {{0, 0}, {0, 6}, {2, 6}, {6, 4}, {4, 8}, {0, string.length()}, {11, 5}};
  for (const auto range : ranges) {
    // Location and length share one number in the trace: {4, 8} shows as 408.
    SCOPED_TRACE(range.location * 100 + range.length);
    const auto copy = string.substring(range);
    EXPECT_EQ(string.hash(range), copy.hash());
    EXPECT_TRUE(string.rangeEquals(range, copy));
  }
  // The pairs differ in turn by attributes, by the last character, by a range shorter than the
  // string and by one longer than it.
  EXPECT_FALSE(string.rangeEquals({0, 6}, AttributedString(u"plain ", bold())));
  EXPECT_FALSE(string.rangeEquals({0, 6}, AttributedString(u"plain!", {})));
  EXPECT_FALSE(string.rangeEquals({0, 5}, AttributedString(u"plain ", {})));
  EXPECT_FALSE(string.rangeEquals({4, 4}, string.substring({4, 3})));
}

// A growing text's layout takes over the paragraphs before this point, so it must stop at the
// first character or attribute that differs, wherever the runs of either string break.
TEST(AttributedString, CommonPrefixStopsAtTheFirstDifferentCharacterOrAttribute) {
  AttributedString base(u"plain ", {});
  base.append(u"bold", bold());
  base.append(u" tail", TextAttributes{});
  AttributedString longer = base;
  longer.append(u" more", TextAttributes{});
  AttributedString boldLater(u"plain ", {});
  boldLater.append(u"bo", TextAttributes{});
  boldLater.append(u"ld tail", bold());
  AttributedString splitRuns(u"pla", {});
  splitRuns.append(u"in ", TextAttributes{.underline = true});
  // The base is "plain bold tail", 15 characters with bold from 6 to 10. The case that changes
  // inside a run has the same characters, but stays plain up to 8, so the match ends at 6, where
  // the base turns bold.
  const struct {
    const char* name;
    AttributedString other;
    int common;
  } cases[] = {
      {"itself", base, 15},
      {"longer", longer, 15},
      {"shorter", base.substring({0, 8}), 8},
      {"empty", AttributedString(), 0},
      {"different character", AttributedString(u"plaim", {}), 4},
      {"attributes change inside a run", boldLater, 6},
      {"attributes change mid-way", splitRuns, 3},
      {"all different", AttributedString(u"plain ", bold()), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base.commonPrefixLength(c.other), c.common);
    // The count must not depend on which string is asked, so the shorter one is tried on both
    // sides.
    EXPECT_EQ(c.other.commonPrefixLength(base), c.common);
  }
}

}  // namespace
}  // namespace brivel::chat
