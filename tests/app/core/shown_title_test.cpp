/*
 * Checks how a title is cut for display: by user-visible characters, with an ellipsis where text
 * was dropped. The first test runs a table of titles through the default bound of 256, and the
 * second passes a larger bound to show that a search can reach text a row cuts off.
 */
#include "app/core/shown_title.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::app {
namespace {

std::string repeatedPiece(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A character keeps at most 16 code points, so "e" under 100,000 accents ends as "e" plus 15 and
// the mark. Invisible characters are dropped before counting: "Fix it" is 6 characters, which
// leaves room for 250 of the 300 letters.
TEST(ShownTitle, KeepsWholeCharactersUpToTheBoundAndMarksTheCut) {
  // Seven code points, four emoji and three joiners, that must count as one character and never be
  // split.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const std::string combining = "\u0301";
  const struct {
    const char* name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"empty", "", ""},
      {"short", "Fix the build", "Fix the build"},
      {"exactly the bound", repeatedPiece("a", 256), repeatedPiece("a", 256)},
      {"one past the bound", repeatedPiece("a", 257), repeatedPiece("a", 256) + "\u2026"},
      {"a pasted megabyte", repeatedPiece("x", 1 << 20), repeatedPiece("x", 256) + "\u2026"},
      {"joined emoji stay whole", repeatedPiece(family, 300),
       repeatedPiece(family, 256) + "\u2026"},
      {"one letter under endless marks", "e" + repeatedPiece(combining, 100'000),
       "e" + repeatedPiece(combining, 15) + "\u2026"},
      {"marks after a short title", "ok e" + repeatedPiece(combining, 40),
       "ok e" + repeatedPiece(combining, 15) + "\u2026"},
      {"invalid bytes count one each", "\xff\xfe ok", "\xff\xfe ok"},
      {"what draws nothing is left out before the count",
       repeatedPiece("\u200B", 400) + "Fix\u2060 it" + repeatedPiece("a", 300),
       "Fix it" + repeatedPiece("a", 250) + "\u2026"},
      {"a title of nothing that draws", repeatedPiece("\u200B", 400), ""},
      {"a megabyte of it is read no further than a title", repeatedPiece("\u200B", 1 << 20),
       "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownTitle::of(c.title), c.shown);
  }
}

TEST(ShownTitle, ASearchReadsFurtherThanARowShows) {
  // The word starts after 601 characters, well past the 256 a row shows.
  const auto title = repeatedPiece("a", 600) + " needle";
  EXPECT_EQ(ShownTitle::of(title).find("needle"), std::string::npos);
  EXPECT_NE(ShownTitle::of(title, ShownTitle::kMaxSearchedCharacters).find("needle"),
            std::string::npos);
}

}  // namespace
}  // namespace brivel::app
