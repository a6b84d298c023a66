/*
 * Checks the index that turns row heights into positions and back, and the policy that decides
 * whether the view keeps following the bottom. The index is first held to positions worked out by
 * hand, then a long run of appends and height changes is compared with an index built in one go.
 * The policy is tried on both sides of its limit and after a scroll by the user.
 */
#include "chat/view/row_height_index.hpp"

#include <gtest/gtest.h>

#include <random>

#include "chat/view/follow_policy.hpp"

namespace brivel::chat {
namespace {

TEST(RowHeightIndexTest, PlacesRowsAndFindsTheRowAtAHeight) {
  RowHeightIndex index;
  index.reset({10, 20, 30}, 5);
  // Spacing goes between rows only: 10 + 5 + 20 + 5 + 30 = 70, with none after the last row.
  EXPECT_DOUBLE_EQ(index.totalHeight(), 70);
  EXPECT_DOUBLE_EQ(index.top(1), 15);
  EXPECT_DOUBLE_EQ(index.top(2), 40);
  EXPECT_DOUBLE_EQ(index.bottom(2), 70);
  struct Case {
    double y;
    std::size_t row;
  };
  // The spacing below a row belongs to that row; heights outside the content clamp.
  for (const auto& [y, row] : {Case{-5, 0}, Case{0, 0}, Case{14.9, 0}, Case{15, 1}, Case{39.9, 1},
                               Case{40, 2}, Case{69, 2}, Case{1000, 2}}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(index.rowAt(y), row);
  }
  // Row 1 now ends at 65, so 69.9 lies in the spacing below it.
  index.setHeight(1, 50);
  EXPECT_DOUBLE_EQ(index.top(2), 70);
  EXPECT_DOUBLE_EQ(index.totalHeight(), 100);
  EXPECT_EQ(index.rowAt(69.9), 1u);

  RowHeightIndex empty;
  empty.reset({}, 6);
  EXPECT_DOUBLE_EQ(empty.totalHeight(), 0);
  EXPECT_EQ(empty.rowAt(10), 0u);
}

// Appending builds each tree node from the sums before it; a wrong node shows in some prefix.
TEST(RowHeightIndexTest, AppendingAndChangingHeightsAgreesWithARebuild) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> height(1, 400);
  RowHeightIndex grown;
  grown.reset({}, 6);
  std::vector<double> heights;
  for (int i = 0; i < 1000; ++i) {
    heights.push_back(height(random));
    grown.append(heights.back());
    // Changes a row about halfway up, such as row 5 when `i` is 10, so later appends build on
    // changed sums.
    if (i % 7 == 3) {
      const auto row = static_cast<std::size_t>(i / 2);
      heights[row] = height(random);
      grown.setHeight(row, heights[row]);
    }
  }
  RowHeightIndex rebuilt;
  rebuilt.reset(heights, 6);
  for (std::size_t row = 0; row < heights.size(); ++row) {
    SCOPED_TRACE(row);
    ASSERT_NEAR(grown.top(row), rebuilt.top(row), 1e-6);
    // A row's middle is at least half a point from its edges, so rounding cannot move it to a
    // neighbour.
    ASSERT_EQ(grown.rowAt(rebuilt.top(row) + heights[row] / 2), row);
  }
  EXPECT_NEAR(grown.totalHeight(), rebuilt.totalHeight(), 1e-6);
}

TEST(FollowPolicyTest, FollowsWithin96PointsOfTheBottom) {
  struct Case {
    double clipMinY;
    bool following;
  };
  for (const auto& [clipMinY, following] :
       {Case{0, true}, Case{96, true}, Case{-20, true}, Case{96.5, false}, Case{200, false}}) {
    SCOPED_TRACE(clipMinY);
    FollowPolicy policy;
    // Starting from the opposite value makes `apply` set the flag in both directions.
    policy.isFollowingBottom = !following;
    policy.apply(clipMinY);
    EXPECT_EQ(policy.isFollowingBottom, following);
  }
  FollowPolicy policy;
  policy.userInitiatedScrollStarted();
  EXPECT_FALSE(policy.isFollowingBottom);
  policy.apply(10);
  EXPECT_TRUE(policy.isFollowingBottom);
}

}  // namespace
}  // namespace brivel::chat
