/*
 * Turns table cells into column widths and row layouts and checks the geometry. The width test
 * makes cells of a known width and calls the width calculation directly. The other tests fill
 * matching lists of styled cells and copy strings and go through makeTableLayout, whose result is
 * empty when there is nothing to lay out.
 */
#include "chat/markdown/markdown_table_builder.hpp"

#include <gtest/gtest.h>

#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

// A cell whose single-line width is exactly `width`: one spacer of that advance.
AttributedString cellOfWidth(double width) {
  // The width is a number in the placeholder, not a glyph's advance, so the expected columns can
  // be written as plain literals.
  TextAttributes attributes;
  attributes.placeholder = PlaceholderMetrics{0, 0, width};
  return AttributedString(u"\uFFFC", attributes);
}

class MarkdownTableBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
};

// Wider cells get wider columns, but not in plain proportion: 300 and 50 in 400 would then give
// 342.86 and 57.14, while 244.961 and 155.039 are expected.
TEST_F(MarkdownTableBuilderTest, ColumnsShareTheWidthByNaturalWidth) {
  const struct {
    std::string name;
    std::vector<double> cells;
    double width;
    std::vector<double> columns;
  } cases[] = {
      {"three short columns", {10, 10, 10}, 600, {200, 200, 200}},
      {"one wide column", {300, 50}, 400, {244.961, 155.039}},
      {"floors pushed over the width", {600, 10, 10, 10}, 300, {170.02, 43.33, 43.33, 43.33}},
      {"floor at the equal share", {10, 10, 10}, 120, {40, 40, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AttributedString> header;
    for (const double cell : c.cells) header.push_back(cellOfWidth(cell));
    const auto columns = MarkdownTableBuilder::tableColumnWidths(
        header, {}, static_cast<int>(c.cells.size()), c.width);
    ASSERT_EQ(columns.size(), c.columns.size());
    double sum = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      EXPECT_NEAR(columns[i], c.columns[i], 0.01);
      sum += columns[i];
    }
    // The expected values are rounded, and those of the third case add up to 300.01. The real
    // columns must still fill the width to within 1e-9.
    EXPECT_NEAR(sum, c.width, 1e-9);
  }
}

TEST_F(MarkdownTableBuilderTest, RowsAreContiguousAndAtLeastTheMinimumHigh) {
  MarkdownTableCells cells;
  cells.header = {AttributedString(u"h", {})};
  cells.headerCopy = {"h"};
  // The second body row has no cells. It still gets a frame and a first cell, which the loop below
  // reads, and copies as one empty string.
  cells.body = {{AttributedString(u"word word word word word word word word", {})}, {}};
  cells.bodyCopy = {{"w"}, {}};
  const auto table = MarkdownTableBuilder::makeTableLayout(cells, 120);
  ASSERT_TRUE(table);
  const auto rows = table->allRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].frame.y, 8);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].frame.y, rows[i - 1].frame.maxY());
  for (const auto& row : rows) {
    EXPECT_EQ(row.frame.height, std::max(28.0, row.cells[0].textLayout.size().height + 12));
  }
  EXPECT_GT(rows[1].frame.height, rows[0].frame.height);  // the wrapped cell makes its row taller
  // There is a margin of 8 above and below the grid: with the last row ending at 100, the grid is
  // 92 high and the table 108.
  EXPECT_EQ(table->gridFrame, (RectF{0, 8, 120, rows[2].frame.maxY() - 8}));
  EXPECT_EQ(table->height, rows[2].frame.maxY() + 8);
  EXPECT_EQ(table->copyRows, (std::vector<std::vector<std::string>>{{"h"}, {"w"}, {""}}));
}

TEST_F(MarkdownTableBuilderTest, ATableWithoutCellsHasNoLayoutAndOneWithoutHeadHasNoHeader) {
  MarkdownTableCells empty;
  empty.body = {{}, {}};
  EXPECT_FALSE(MarkdownTableBuilder::makeTableLayout(empty, 300));
  MarkdownTableCells headless;
  headless.body = {{AttributedString(u"x", {})}};
  headless.bodyCopy = {{"x"}};
  const auto table = MarkdownTableBuilder::makeTableLayout(headless, 300);
  ASSERT_TRUE(table);
  EXPECT_FALSE(table->header);
  EXPECT_EQ(table->body[0].frame.y, 8);
  EXPECT_EQ(table->tsvText(), "x");
}

TEST_F(MarkdownTableBuilderTest, LayoutsOfOneTableAtOneWidthAreEqualAndHashAlike) {
  MarkdownTableCells cells;
  cells.header = {AttributedString(u"h", {})};
  cells.headerCopy = {"h"};
  cells.body = {{AttributedString(u"word word word", {})}};
  cells.bodyCopy = {{"word word word"}};
  const auto first = MarkdownTableBuilder::makeTableLayout(cells, 300);
  const auto second = MarkdownTableBuilder::makeTableLayout(cells, 300);
  const auto narrower = MarkdownTableBuilder::makeTableLayout(cells, 200);
  ASSERT_TRUE(first && second && narrower);
  const std::hash<MarkdownTableLayout> hash;
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(hash(*first), hash(*second));
  EXPECT_NE(*first, *narrower);
  // std::hash does not promise different hashes for different values in general; here they show
  // that the width has an effect on the hash.
  EXPECT_NE(hash(*first), hash(*narrower));
}

}  // namespace
}  // namespace brivel::chat
