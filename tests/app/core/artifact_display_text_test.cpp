#include "app/core/artifact_display_text.hpp"

#include <gtest/gtest.h>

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

// What is laid out is bounded however the output is made: a line of any length, a letter under
// any number of joined characters, any number of lines. A copy of everything shown still takes
// the whole content, byte for byte.
TEST(ArtifactDisplayText, BoundsWhatIsLaidOutAndCopiesTheWholeContent) {
  constexpr auto lineBytes = ArtifactDisplayText::maxLineBytes;
  constexpr auto shownBytes = ArtifactDisplayText::maxShownBytes;
  const struct {
    const char* name;
    std::string content;
    std::size_t maxUnits;
    std::u16string_view ending;
  } cases[] = {
      {"a short line", "ls -la\r\ntotal 0\r\n", 17, u"total 0\n"},
      {"a long line", std::string(lineBytes + 5'000, 'x'), lineBytes + 30,
       u"x \u2026 (5000 more bytes)"},
      {"a jamo run", "\u1100" + repeated("\u1161", 300'000), lineBytes + 30, u" more bytes)"},
      {"a long line of ideographs", repeated("\u4E2D", 100'000), lineBytes + 30, u" more bytes)"},
      {"many lines", repeated(std::string(99, 'y') + "\n", shownBytes / 50), shownBytes + lineBytes,
       u"; Copy copies the whole output)"},
      {"control characters", "a\x01\x1B[0m\tb", 8, u"a\u2060\u2060[0m\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArtifactDisplayText display(c.content);
    EXPECT_LE(display.text().size(), c.maxUnits);
    EXPECT_TRUE(display.text().ends_with(c.ending)) << chat::toUtf8(display.text().substr(
        display.text().size() - std::min<std::size_t>(display.text().size(), 40)));
    EXPECT_EQ(display.contentBetween(c.content, 0, display.text().size()), c.content);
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
  EXPECT_EQ(between(cutLine, cutLine + ArtifactDisplayText::maxLineBytes + 3),
            std::string(ArtifactDisplayText::maxLineBytes + 10, 'z'));
  EXPECT_EQ(between(display.text().size() - 3, display.text().size()), "end");
}

}  // namespace
}  // namespace brivel::app
