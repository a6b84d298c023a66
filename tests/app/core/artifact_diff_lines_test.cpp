/*
 * Pins which lines of a diff get a colour, and that their offsets and lengths are counted in
 * UTF-16 units rather than UTF-8 bytes.
 */
#include "app/core/artifact_diff_lines.hpp"

#include <gtest/gtest.h>

namespace brivel::app {
namespace {

using Kind = ArtifactDiffLineKind;

TEST(ArtifactDiffLines, ColoursByFirstCharacterAndExactElision) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<ArtifactDiffLine> expected;
  };
  // Expected entries are start, length and kind, with the line feed outside the length: "--- a"
  // fills 0 to 4, its break is 5, so "+++ b" starts at 6. Uncoloured lines get no entry but still
  // advance the offset.
  const std::vector<Case> cases = {
      {"headers count as added and removed", "--- a\n+++ b\n ctx\n-x\n+y",
       {{0, 5, Kind::removed}, {6, 5, Kind::added}, {17, 2, Kind::removed}, {20, 2, Kind::added}}},
      {"three full stops with blanks are muted", "...\n \t... \n....\n. . .\n\u2026\n...\r",
       {{0, 3, Kind::muted}, {4, 6, Kind::muted}}},
      {"a trailing line feed adds nothing past the end", "+a\n", {{0, 2, Kind::added}}},
      {"empty content colours nothing", "", {}},
      {"characters past the BMP count two units", "+\U0001F600\U0001F600\n-b",
       {{0, 5, Kind::added}, {6, 2, Kind::removed}}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(artifactDiffLines(item.content), item.expected);
  }
}

TEST(ArtifactDiffLines, Utf16Length) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  // Five UTF-8 bytes, yet one unit per character.
  EXPECT_EQ(utf16Length("\u00e9\u4e2d"), 2u);
  EXPECT_EQ(utf16Length("\U0001F600"), 2u);
}

}  // namespace
}  // namespace brivel::app
