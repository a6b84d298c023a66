#include "app/core/artifact_display_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chat/text/utf16_text.hpp"

namespace brivel::app {
namespace {

using Kind = ArtifactDiffLineKind;

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) text += piece;
  return text;
}

// Lines break where a text document breaks them, and a diff's colours follow its line feeds.
TEST(ArtifactDisplayText, ColoursTheDiffLinesOfTheShownText) {
  const struct {
    const char* name;
    std::string content;
    std::vector<ArtifactDiffLine> expected;
  } cases[] = {
      {"line feeds", "-x\n+y", {{0, 2, Kind::removed}, {3, 2, Kind::added}}},
      {"each carriage return line feed is one break",
       "--- a\r\n+++ b\r\n ctx\r\n-x\r\n+y\r\n",
       {{0, 5, Kind::removed}, {6, 5, Kind::added}, {17, 2, Kind::removed}, {20, 2, Kind::added}}},
      {"mixed line ends",
       "+a\r\n-b\n+c\r\n...",
       {{0, 2, Kind::added}, {3, 2, Kind::removed}, {6, 2, Kind::added}, {9, 3, Kind::muted}}},
      {"a lone carriage return breaks its line, coloured whole",
       "+a\rb\r\n-c",
       {{0, 2, Kind::added}, {3, 1, Kind::added}, {5, 2, Kind::removed}}},
      {"characters past the BMP count two units",
       "+\U0001F600\r\n-b",
       {{0, 3, Kind::added}, {4, 2, Kind::removed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArtifactDisplayText(c.content).diffLines(), c.expected);
  }
}

std::size_t linesOf(std::u16string_view text) {
  return 1 + static_cast<std::size_t>(std::ranges::count(text, u'\n'));
}

// What is laid out is bounded however the output is made: a line of any length, a letter under
// any number of joined characters, any number of lines however they end. An output past the
// bounds shows its first and last lines around a line that says what lies between. A copy of
// everything shown still takes the whole content, byte for byte.
TEST(ArtifactDisplayText, BoundsWhatIsLaidOutAndCopiesTheWholeContent) {
  constexpr auto lineBytes = ArtifactDisplayText::maxLineBytes;
  constexpr auto shownBytes = ArtifactDisplayText::maxShownBytes;
  constexpr auto shownLines = ArtifactDisplayText::maxShownLines;
  constexpr std::size_t mebibyte = 1024 * 1024;
  // The shown lines, the line that stands for what is left out, the cut lines' notes, and the
  // breaks between rows.
  constexpr auto maxUnits = shownBytes + 2 * shownLines + 100 + shownBytes / 10;
  const struct {
    const char* name;
    std::string content;
    std::u16string_view start;
    std::u16string_view ending;
    std::u16string_view gap;
  } cases[] = {
      {"a short line", "ls -la\r\ntotal 0\r\n", u"ls -la\n", u"total 0\n", {}},
      {"a long line", std::string(lineBytes + 5'000, 'x'), u"xxx", u"x \u2026 (5000 more bytes)", {}},
      {"a jamo run", "\u1100" + repeated("\u1161", 2 * mebibyte), u"\u1100\u1161", u" more bytes)",
       {}},
      {"a long line of ideographs", repeated("\u4E2D", 100'000), u"\u4E2D", u" more bytes)", {}},
      {"long lines", repeated(std::string(99, 'y') + "\n", shownBytes / 50), u"yyy", u"y\n",
       u"\n\u2026 (31944 lines, 3194400 bytes left out; Copy copies the whole output)\nyyy"},
      {"two-byte lines", repeated("y\n", 2 * mebibyte), u"y\ny\n", u"y\ny\n",
       u"y\n\u2026 (2087153 lines, 4174306 bytes left out; Copy copies the whole output)\ny\n"},
      {"lines ended by lone carriage returns", "start\r" + repeated("50% [===>  ]\r", mebibyte) + "end",
       u"start\n50%", u"50% [===>  ]\nend", u" lines, "},
      {"lines of both breaks", repeated("a\r\nb\rc\n", mebibyte), u"a\nb\nc\na", u"a\nb\nc\n",
       u" lines, "},
      {"control characters", "a\x01\x1B[0m\tb", u"a\u2060\u2060[0m\tb", u"a\u2060\u2060[0m\tb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArtifactDisplayText display(c.content);
    const std::u16string_view text = display.text();
    EXPECT_LE(text.size(), maxUnits);
    EXPECT_LE(linesOf(text), shownLines + 1 + shownBytes / 10);
    EXPECT_TRUE(text.starts_with(c.start)) << chat::toUtf8(text.substr(0, 40));
    EXPECT_TRUE(text.ends_with(c.ending))
        << chat::toUtf8(text.substr(text.size() - std::min<std::size_t>(text.size(), 40)));
    if (c.gap.empty()) {
      EXPECT_EQ(text.find(u"left out"), std::u16string_view::npos);
    } else {
      EXPECT_NE(text.find(c.gap), std::u16string_view::npos);
    }
    EXPECT_EQ(display.contentBetween(c.content, 0, text.size()), c.content);
  }
}

// A long line is shown in rows of about `maxRowColumns` columns, each starting a character of
// its own, after a space where one ends the row's last stretch; rows join back to the line
// without a break, and a line within a row stays whole.
TEST(ArtifactDisplayText, BreaksALongLineIntoRowsBetweenCharacters) {
  constexpr auto rowColumns = ArtifactDisplayText::maxRowColumns;
  const struct {
    const char* name;
    std::string piece;
    // The columns the piece takes.
    std::size_t columns;
    // Whether rows end after a space; else each starts a piece.
    bool endsAtSpace;
  } cases[] = {
      {"emoji families", "\U0001F468\u200D\U0001F469\u200D\U0001F467 ", 3, true},
      {"emoji with a skin tone", "\U0001F44D\U0001F3FD", 2, false},
      {"flags", "\U0001F1EB\U0001F1F7", 2, false},
      {"both directions", "ab \u05D0\u05D1 12 (x) ", 13, true},
      {"ideographs", "\u4E2D", 2, false},
      {"a letter under marks", "e\u0301\u0302\u0303", 1, false},
      {"letters", "x", 1, false},
      {"tabs", "\t", 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = "first\n" + repeated(c.piece, 3'000 / c.piece.size() + 1) + "\nlast";
    const ArtifactDisplayText display(content);
    const std::u16string_view text = display.text();
    EXPECT_TRUE(text.starts_with(u"first\n"));
    EXPECT_TRUE(text.ends_with(u"\nlast"));
    EXPECT_EQ(display.contentBetween(content, 0, text.size()), content);
    const auto lineStart = content.find('\n') + 1;
    const auto lineEnd = content.rfind('\n');
    std::size_t rows = 0;
    std::size_t copied = lineStart;
    for (auto start = text.find(u'\n') + 1; start < text.size() - 5;) {
      const auto end = text.find(u'\n', start);
      const auto row = display.contentBetween(content, start, end);
      ++rows;
      // Each row starts a piece, and holds no more than a row's columns of them but the last.
      EXPECT_EQ(row.data() - content.data(), static_cast<std::ptrdiff_t>(copied));
      if (c.endsAtSpace) {
        EXPECT_TRUE(copied == lineStart || content[copied - 1] == ' ') << rows;
      } else {
        EXPECT_EQ((copied - lineStart) % c.piece.size(), 0U) << rows;
      }
      EXPECT_LE(row.size() / c.piece.size() * c.columns, rowColumns + c.columns);
      if (c.endsAtSpace && end < text.size() - 5) EXPECT_EQ(row.back(), ' ');
      copied += row.size();
      // From the middle of one row into the next: the line, no break between.
      if (end < text.size() - 5) {
        const auto across = display.contentBetween(content, end - 1, end + 2);
        EXPECT_EQ(across.find('\n'), std::string_view::npos);
      }
      start = end + 1;
    }
    EXPECT_EQ(copied, lineEnd);
    EXPECT_GT(rows, 3'000 / c.piece.size() * c.columns / rowColumns);
  }
}

TEST(ArtifactDisplayText, ASelectionCopiesTheContentItShows) {
  const std::string content = "h\u00E9llo\r\nw\U0001F600rld\n" +
                              std::string(ArtifactDisplayText::maxLineBytes + 10, 'z') + "\nend";
  const ArtifactDisplayText display(content);
  const auto between = [&](std::size_t from, std::size_t to) {
    return std::string(display.contentBetween(content, from, to));
  };
  // "héllo" takes units 0 to 5, its break 5; "w😀rld" 6 to 12, its break 12.
  EXPECT_EQ(between(1, 7), "\u00E9llo\r\nw");
  EXPECT_EQ(between(7, 12), "\U0001F600rld");
  EXPECT_EQ(between(5, 5), "");
  // Into the note of the cut line: the whole line, up to its break.
  const auto cutLine = std::size_t{13};
  EXPECT_EQ(between(cutLine, display.text().size() - 4),
            std::string(ArtifactDisplayText::maxLineBytes + 10, 'z'));
  EXPECT_EQ(between(display.text().size() - 3, display.text().size()), "end");
}

// Past the bounds, the line that stands for the lines left out copies them.
TEST(ArtifactDisplayText, ASelectionOverWhatIsLeftOutCopiesIt) {
  const auto content = repeated("y\n", ArtifactDisplayText::maxShownLines) + "last";
  const ArtifactDisplayText display(content);
  const std::u16string_view gap = u"\u2026 (1 line, 2 bytes left out; Copy copies the whole output)";
  const auto gapStart = display.text().find(gap);
  ASSERT_EQ(gapStart, ArtifactDisplayText::maxShownLines);
  const auto gapEnd = gapStart + gap.size();
  EXPECT_EQ(display.contentBetween(content, gapStart, gapEnd), "y");
  EXPECT_EQ(display.contentBetween(content, gapStart - 2, gapEnd + 2), "y\ny\ny");
  EXPECT_TRUE(display.text().ends_with(u"y\nlast"));
}

// Past the bounds a diff's last lines are coloured as their line feeds end them.
TEST(ArtifactDisplayText, ColoursTheLastLinesOfALongDiff) {
  const auto content = repeated("-x\n+y\n", ArtifactDisplayText::maxShownLines) + " z\r+w";
  const ArtifactDisplayText display(content);
  const auto lines = display.diffLines();
  EXPECT_LE(lines.size(), ArtifactDisplayText::maxShownLines);
  ASSERT_GE(lines.size(), 2U);
  const auto size = display.text().size();
  // " z\r+w" is one line of the diff, uncoloured, in two lines of the text.
  EXPECT_EQ(lines.back(), (ArtifactDiffLine{size - 8, 2, Kind::added}));
  EXPECT_EQ(lines.front(), (ArtifactDiffLine{0, 2, Kind::removed}));
}

}  // namespace
}  // namespace brivel::app
