#include "chat/cards/edit_diff_content.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/edit_diff.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

using Kind = EditDiffRow::Kind;

constexpr auto kNoBound = std::numeric_limits<std::size_t>::max();

class EditDiffContentTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  const FontRequest font_{};
};

TEST_F(EditDiffContentTest, ReadsPrefixesNumbersAndText) {
  const struct {
    const char* name;
    const char* text;
    std::vector<EditDiffRow> rows;
  } cases[] = {
      {"added and removed", "+1 a\n-1 b\n", {{Kind::added, "1", "a"}, {Kind::removed, "1", "b"}}},
      {"right-aligned numbers", "+ 7 x\n+12 x", {{Kind::added, "7", "x"}, {Kind::added, "12", "x"}}},
      {"spaces after the separator stay", "+ 7   indented", {{Kind::added, "7", "  indented"}}},
      {"number alone", "+7", {{Kind::added, std::nullopt, "7"}}},
      {"number before a tab", "+7\tx", {{Kind::added, std::nullopt, "7\tx"}}},
      {"no number", "+ abc", {{Kind::added, std::nullopt, "abc"}}},
      {"prefix alone", "+", {{Kind::added, std::nullopt, ""}}},
      {"left-out lines", "    ...\n-2 b", {{Kind::skipped, std::nullopt, "..."}, {Kind::removed, "2", "b"}}},
      {"an added marker is a row", "+ ...", {{Kind::added, std::nullopt, "..."}}},
      {"context", " 3 c\n+4 d", {{Kind::context, "3", "c"}, {Kind::added, "4", "d"}}},
      // Only a line feed ends a line: a carriage return is the file's own text.
      {"lone carriage returns", "+1 a\rb\n-1 c\r", {{Kind::added, "1", "a\rb"}, {Kind::removed, "1", "c\r"}}},
      // Each beside a longer ASCII number, which is the one measured: a font lookup for the
      // other scripts would only slow the test.
      {"arabic-indic digits", "+\u0661\u0662 x\n+100 a", {{Kind::added, "\u0661\u0662", "x"}, {Kind::added, "100", "a"}}},
      {"fullwidth digits", "-\uFF17 y\n+10 a", {{Kind::removed, "\uFF17", "y"}, {Kind::added, "10", "a"}}},
      {"other numbers", "+\u2167\u00BD z\n+100 a", {{Kind::added, "\u2167\u00BD", "z"}, {Kind::added, "100", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto diff = EditDiffContent::parseCompact(c.text, 300, font_);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->rows, c.rows);
    int added = 0;
    int removed = 0;
    for (const auto& row : c.rows) {
      added += row.kind == Kind::added ? 1 : 0;
      removed += row.kind == Kind::removed ? 1 : 0;
    }
    EXPECT_EQ(diff->addedCount, added);
    EXPECT_EQ(diff->removedCount, removed);
    EXPECT_EQ(diff->width, 300);
    EXPECT_EQ(diff->height, 10 + static_cast<double>(c.rows.size()) * diff->lineHeight);
  }
}

// The edit tool's own diff of files with carriage returns in their lines: progress output,
// CR-only line ends, a CRLF file.
TEST_F(EditDiffContentTest, ReadsTheEditToolsDiffOfTextWithCarriageReturns) {
  const struct {
    const char* name;
    const char* before;
    const char* after;
    std::vector<EditDiffRow> rows;
  } cases[] = {
      {"progress line", "10%\r20%\ndone\n", "10%\r20%\nfailed\n",
       {{Kind::context, "1", "10%\r20%"}, {Kind::removed, "2", "done"}, {Kind::added, "2", "failed"}}},
      {"carriage returns only", "a\rb\r", "a\rc\r",
       {{Kind::removed, "1", "a\rb"}, {Kind::added, "1", "a\rc"}}},
      {"line feeds after carriage returns", "a\r\nb\r\n", "a\r\nc\r\n",
       {{Kind::context, "1", "a"}, {Kind::removed, "2", "b"}, {Kind::added, "2", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto diff =
        EditDiffContent::parseCompact(agent::generateEditDiff(c.before, c.after), 300, font_);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->rows, c.rows);
    EXPECT_EQ(diff->addedCount, 1);
    EXPECT_EQ(diff->removedCount, 1);
    // A write of the new text numbers its lines as the edit did.
    const auto written = EditDiffContent::addedOnly(c.after, kNoBound, kNoBound, 300, font_);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rows.back().lineNumber, c.rows.back().lineNumber);
  }
}

TEST_F(EditDiffContentTest, UnusableTextGivesNothing) {
  for (const auto* text : {"", " 1 a\n 2 b", "+a\n\n+b", "+a\n\n", "x1 a\n+2 b", "\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(EditDiffContent::parseCompact(text, 300, font_));
  }
}

TEST_F(EditDiffContentTest, TheNumberColumnFitsTheLongestNumber) {
  const auto narrow = EditDiffContent::parseCompact("+9 a\n+10 b", 300, font_);
  const auto wide = EditDiffContent::parseCompact("+100000 a", 300, font_);
  ASSERT_TRUE(narrow && wide);
  EXPECT_EQ(narrow->lineNumberColumnWidth, 18) << "two digits fit the minimum";
  EXPECT_GT(wide->lineNumberColumnWidth, 18);
  EXPECT_EQ(wide->lineNumberColumnWidth, std::ceil(wide->lineNumberColumnWidth));
  EXPECT_EQ(wide->codeX(), wide->lineNumberColumnWidth + 8);
  EXPECT_EQ(wide->lineNumberX(), 0);
  EXPECT_GT(narrow->lineHeight, 2);
  EXPECT_EQ(narrow->lineHeight, std::ceil(narrow->lineHeight));
  // Characters count, not bytes: two Arabic-Indic digits (four bytes) are narrower than 100.
  const auto mixed = EditDiffContent::parseCompact("+\u0661\u0662 a\n+100 b", 300, font_);
  const auto ascii = EditDiffContent::parseCompact("+100 b", 300, font_);
  ASSERT_TRUE(mixed && ascii);
  EXPECT_EQ(mixed->lineNumberColumnWidth, ascii->lineNumberColumnWidth);
}

TEST_F(EditDiffContentTest, AddedOnlyNumbersEveryLineFromOne) {
  const auto two = EditDiffContent::addedOnly("x\ny\n", kNoBound, kNoBound, 200, font_);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->rows, (std::vector<EditDiffRow>{{Kind::added, "1", "x"}, {Kind::added, "2", "y"}}));
  EXPECT_EQ(two->addedCount, 2);
  EXPECT_EQ(two->removedCount, 0);
  // Lines as the edit tool counts them: a carriage return inside a line stays there, one that
  // ends a line is dropped.
  const auto returns = EditDiffContent::addedOnly("x\ry\r\nz\r", kNoBound, kNoBound, 200, font_);
  ASSERT_TRUE(returns);
  EXPECT_EQ(returns->rows,
            (std::vector<EditDiffRow>{{Kind::added, "1", "x\ry"}, {Kind::added, "2", "z"}}));
  const auto blank = EditDiffContent::addedOnly("\n", kNoBound, kNoBound, 200, font_);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->rows, (std::vector<EditDiffRow>{{Kind::added, "1", ""}}));
  EXPECT_FALSE(EditDiffContent::addedOnly("", kNoBound, kNoBound, 200, font_));
  EXPECT_NE((EditDiffRow{Kind::added, std::nullopt, ""}), (EditDiffRow{Kind::added, "", ""}));
}

// A file past the bound keeps the last lines that fit, line feeds between them counted, under
// a note without number; each kept line keeps its number in the file.
TEST_F(EditDiffContentTest, AddedOnlyKeepsTheLastLinesWithinTheBound) {
  const EditDiffRow note1{Kind::skipped, std::nullopt, "... truncated 1 earlier lines"};
  const EditDiffRow note2{Kind::skipped, std::nullopt, "... truncated 2 earlier lines"};
  const struct {
    std::size_t maxLines;
    std::size_t maxBytes;
    std::vector<EditDiffRow> rows;
  } cases[] = {
      {3, 8, {{Kind::added, "1", "aa"}, {Kind::added, "2", "bb"}, {Kind::added, "3", "cc"}}},
      {2, 8, {note1, {Kind::added, "2", "bb"}, {Kind::added, "3", "cc"}}},
      {3, 5, {note1, {Kind::added, "2", "bb"}, {Kind::added, "3", "cc"}}},
      {3, 4, {note2, {Kind::added, "3", "cc"}}},
      {0, 8, {note2, {Kind::added, "3", "cc"}}},
      // A last line longer than the bound keeps its start.
      {3, 1, {note2, {Kind::added, "3", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maxLines << " lines, " << c.maxBytes << " bytes");
    const auto written = EditDiffContent::addedOnly("aa\nbb\ncc\n", c.maxLines, c.maxBytes, 200,
                                                    font_);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rows, c.rows);
    EXPECT_EQ(written->addedCount, 3);
  }
}

}  // namespace
}  // namespace brivel::chat
