/*
 * Checks how two texts are split into lines, compared and rendered as a numbered diff. Exact
 * expected strings pin the rendering: the sign, the number column, the context around a change and
 * the "..." for a skipped middle. The comparison itself has two ways of working, chosen by the
 * last argument of diffLines, and seeded random input holds them against each other. checkParts
 * serves that comparison by rebuilding both inputs from the parts.
 */
#include "agent/tools/edit_diff.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brivel::agent {
namespace {

std::string numberedLines(const std::string& prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// A newline ends a line and does not start another, so "a\n" is one line, and "" and "\n" both
// give a single empty line. One carriage return before the newline belongs to the line end; in
// "a\r\r\n" the first one stays as text.
TEST(EditDiff, SplitsLines) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitEditLines(c.text), c.lines);
  }
}

TEST(EditDiff, RendersExactTexts) {
  std::string twentyOld;
  std::string twentyNew;
  for (int i = 1; i <= 20; ++i) {
    twentyOld += "l" + std::to_string(i) + "\n";
    twentyNew += (i == 3 || i == 17 ? "x" : "l") + std::to_string(i) + "\n";
  }
  // Removed and context lines carry their old number, added lines their new one: after two
  // inserted lines l4 still prints as 4. Up to eight unchanged lines between two changes are all
  // shown, four for each side; with nine, the fifth alone is replaced by "...". Lines cut before
  // the first or after the last change leave no mark. Empty old text counts as one empty line,
  // hence "-1 " above "+1 abc".
  const struct {
    const char* name;
    std::string oldText;
    std::string newText;
    std::string diff;
  } cases[] = {
      {"identical", "a\nb\n", "a\nb\n", ""},
      {"only final newline differs", "a\nb", "a\nb\n", ""},
      {"one line replaced", "L1\nL2\nL3\nL4\nL5\nL6\nL7\n", "L1\nL2\nL3\nX4\nL5\nL6\nL7\n",
       " 1 L1\n 2 L2\n 3 L3\n-4 L4\n+4 X4\n 5 L5\n 6 L6\n 7 L7\n"},
      {"two changes, long middle", twentyOld, twentyNew,
       "  1 l1\n  2 l2\n- 3 l3\n+ 3 x3\n  4 l4\n  5 l5\n  6 l6\n  7 l7\n    ...\n 13 l13\n"
       " 14 l14\n 15 l15\n 16 l16\n-17 l17\n+17 x17\n 18 l18\n 19 l19\n 20 l20\n"},
      {"empty old text", "", "abc", "-1 \n+1 abc\n"},
      {"swap", "a\nb\n", "b\na\n", "-1 a\n 2 b\n+2 a\n"},
      {"insert keeps old numbers", numberedLines("l", 9),
       "l1\nl2\nl3\nn1\nn2\nl4\nl5\nl6\nl7\nl8\nl9\n",
       "  1 l1\n  2 l2\n  3 l3\n+ 4 n1\n+ 5 n2\n  4 l4\n  5 l5\n  6 l6\n  7 l7\n"},
      {"change at first line", "a\nb\n", "x\nb\n", "-1 a\n+1 x\n 2 b\n"},
      {"change at last line", "a\nb\n", "a\nx\n", " 1 a\n-2 b\n+2 x\n"},
      {"eight lines between changes shown whole", "x\n1\n2\n3\n4\n5\n6\n7\n8\ny\n",
       "X\n1\n2\n3\n4\n5\n6\n7\n8\nY\n",
       "- 1 x\n+ 1 X\n  2 1\n  3 2\n  4 3\n  5 4\n  6 5\n  7 6\n  8 7\n  9 8\n-10 y\n+10 Y\n"},
      {"nine lines between changes collapsed", "x\n1\n2\n3\n4\n5\n6\n7\n8\n9\ny\n",
       "X\n1\n2\n3\n4\n5\n6\n7\n8\n9\nY\n",
       "- 1 x\n+ 1 X\n  2 1\n  3 2\n  4 3\n  5 4\n    ...\n  7 6\n  8 7\n  9 8\n 10 9\n"
       "-11 y\n+11 Y\n"},
      {"leading context of ten lines", numberedLines("l", 10) + "old\n",
       numberedLines("l", 10) + "new\n",
       "  7 l7\n  8 l8\n  9 l9\n 10 l10\n-11 old\n+11 new\n"},
      {"crlf like lf", "a\r\nb\r\n", "a\r\nc\r\n", " 1 a\n-2 b\n+2 c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(generateEditDiff(c.oldText, c.newText), c.diff);
  }
}

// The number column is as wide as the line count of the longer text has digits: with 100 lines, 7
// is padded to three places, with 99 to two.
TEST(EditDiff, WidthFollowsLongerText) {
  auto hundred = numberedLines("l", 100);
  auto changed = hundred;
  // The "l" and the newline around the 7 keep the search from stopping at a line such as l17 or
  // l70.
  changed.replace(changed.find("l7\n"), 3, "x7\n");
  EXPECT_NE(generateEditDiff(hundred, changed).find("-  7 l7\n+  7 x7\n"), std::string::npos);
  auto ninetyNine = numberedLines("l", 99);
  auto changed99 = ninetyNine;
  changed99.replace(changed99.find("l7\n"), 3, "x7\n");
  EXPECT_NE(generateEditDiff(ninetyNine, changed99).find("- 7 l7\n+ 7 x7\n"), std::string::npos);
}

// Replays a diff's parts and checks that they give back both inputs, and counts the changes.
std::size_t checkParts(const std::vector<DiffPart>& parts, const std::vector<std::string>& a,
                       const std::vector<std::string>& b) {
  std::vector<std::string> oldBack;
  std::vector<std::string> newBack;
  std::size_t changes = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    EXPECT_FALSE(parts[p].lines.empty());
    if (p > 0) {
      // Neighbouring parts must differ in kind, so a run of like lines is one part, and where a
      // removal and an addition touch, the removal comes first.
      EXPECT_NE(parts[p].kind, parts[p - 1].kind);
      EXPECT_FALSE(parts[p - 1].kind == DiffPart::Kind::added &&
                   parts[p].kind == DiffPart::Kind::removed);
    }
    for (const auto& line : parts[p].lines) {
      // Context lines belong to both texts and go into both copies. A replaced line counts as two
      // changes, one removed and one added.
      if (parts[p].kind != DiffPart::Kind::added) oldBack.push_back(line);
      if (parts[p].kind != DiffPart::Kind::removed) newBack.push_back(line);
      if (parts[p].kind != DiffPart::Kind::context) ++changes;
    }
  }
  EXPECT_EQ(oldBack, a);
  EXPECT_EQ(newBack, b);
  return changes;
}

TEST(EditDiff, LinearPathIsAsShortAsTheTable) {
  // The fixed seed gives the same rounds on every run. Four letters over at most 29 lines make
  // many repeats, and a length of 0 covers empty input.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> a;
    std::vector<std::string> b;
    const auto lengthA = random() % 30;
    const auto lengthB = random() % 30;
    for (unsigned i = 0; i < lengthA; ++i) a.push_back(std::string(1, char('a' + random() % 4)));
    for (unsigned i = 0; i < lengthB; ++i) b.push_back(std::string(1, char('a' + random() % 4)));
    const auto table = diffLines(a, b);
    const auto linear = diffLines(a, b, 1);
    // Only the number of changes is compared, since several diffs can be equally short: from a, b
    // to b, a either line may be the one kept, at two changes each way.
    EXPECT_EQ(checkParts(linear, a, b), checkParts(table, a, b));
  }
}

TEST(EditDiff, LinearPathGivesTheSameTextForOneChangedLine) {
  const auto oldText = numberedLines("line ", 20'000);
  auto newText = oldText;
  newText.replace(newText.find("line 10000\n"), 11, "changed\n");
  const auto oldLines = splitEditLines(oldText);
  const auto newLines = splitEditLines(newText);
  // All lines are distinct and one differs, so there is a single shortest diff and the parts
  // themselves can be compared, not just their count.
  EXPECT_EQ(diffLines(oldLines, newLines), diffLines(oldLines, newLines, 1));
  EXPECT_EQ(generateEditDiff(oldText, newText),
            "  9996 line 9996\n  9997 line 9997\n  9998 line 9998\n  9999 line 9999\n"
            "-10000 line 10000\n+10000 changed\n 10001 line 10001\n 10002 line 10002\n"
            " 10003 line 10003\n 10004 line 10004\n");
}

}  // namespace
}  // namespace brivel::agent
