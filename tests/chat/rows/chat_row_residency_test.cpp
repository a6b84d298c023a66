#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "chat/rows/chat_row_store.hpp"
#include "chat/rows/rows_test_support.hpp"

namespace brivel::chat {
namespace {

using rows_testing::FakeMeasurer;
using rows_testing::messages;
using rows_testing::timeline;

constexpr double kViewport = 100;
constexpr double kSpacing = 4;

// Rows of uneven heights (20 to 60), so that positions from the bottom are not a multiple of one
// row.
double unevenHeight(const RowPlan& plan, double width) {
  if (const auto* text = plan.getIf<RowPlan::Text>()) {
    return 20 + static_cast<double>(std::hash<std::string_view>{}(text->text.view()) % 5) * 10;
  }
  return FakeMeasurer::defaultHeight(plan, width);
}

bool isUnloaded(const ChatRowSnapshotPtr& row) {
  return row->content.getIf<RowContent::Unloaded>() != nullptr;
}

// 200 messages in a store with a viewport of 100 points, and the rows as first measured.
class ChatRowResidencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.setViewportHeight(kViewport);
    auto filled = store_.submit(timeline(messages(200)), ChatScrollState::bottom(false)).rowSet;
    // The rows above the first screen come in later steps; each step's rows stand as measured.
    while (auto earlier = store_.measureEarlier()) filled = earlier->rowSet;
    measured_ = filled.rows.toVector();
    rows_ = measured_;
  }

  /// The rows after a residency step, or as they were when it changed nothing.
  void take(const std::optional<ChatRowChangeSet>& changeSet) {
    if (!changeSet) return;
    EXPECT_EQ(changeSet->table, ChatRowTableChange::none());
    for (const auto index : changeSet->updated) {
      const auto row = static_cast<std::size_t>(index);
      EXPECT_NE(isUnloaded(rows_[row]), isUnloaded(changeSet->rowSet.rows[row]))
          << "an update changes whether the row is loaded";
    }
    rows_ = changeSet->rowSet.rows.toVector();
  }

  /// Checks every row against the viewport whose bottom is `clipMinY` above the content's
  /// bottom: heights and flags as first measured, loaded within two screens, unloaded beyond
  /// four, and a loaded row's content as first measured.
  void expectResidencyAround(double clipMinY) {
    ASSERT_EQ(rows_.size(), measured_.size());
    double below = 0;
    for (auto index = rows_.size(); index-- > 0;) {
      const auto& row = rows_[index];
      SCOPED_TRACE(row->id.raw());
      EXPECT_EQ(row->id, measured_[index]->id);
      EXPECT_EQ(row->heightValue, measured_[index]->heightValue);
      EXPECT_EQ(row->flags, measured_[index]->flags);
      const double bottom = below;
      const double top = bottom + row->heightValue;
      below = top + kSpacing;
      const double distance = std::max({0.0, bottom - (clipMinY + kViewport), clipMinY - top});
      if (distance <= ChatRowStore::layoutAheadScreens * kViewport) {
        EXPECT_FALSE(isUnloaded(row)) << "near rows are laid out";
      }
      if (distance > ChatRowStore::releaseScreens * kViewport) {
        EXPECT_TRUE(isUnloaded(row)) << "far rows keep only id, height and flags";
      }
      if (!isUnloaded(row)) {
        EXPECT_EQ(row->content, measured_[index]->content);
      }
    }
  }

  [[nodiscard]] std::size_t loadedCount() const {
    return static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [](const auto& row) { return !isUnloaded(row); }));
  }

  [[nodiscard]] double contentHeight() const {
    double height = -kSpacing;
    for (const auto& row : rows_) height += row->heightValue + kSpacing;
    return height;
  }

  FakeMeasurer measurer_{unevenHeight};
  ChatRowStore store_{1000, kSpacing, measurer_, ChatCalendar::fixedOffset({})};
  std::vector<ChatRowSnapshotPtr> measured_;
  std::vector<ChatRowSnapshotPtr> rows_;
};

TEST_F(ChatRowResidencyTest, AFillUnloadsTheRowsFarAboveTheBottom) {
  ASSERT_EQ(measured_.size(), 202u);
  take(store_.settleResidency());
  expectResidencyAround(0);
  EXPECT_LT(loadedCount(), 30u) << "about nine screens of 20 to 60 point rows at most";
}

TEST_F(ChatRowResidencyTest, ScrollingLaysOutComingRowsAgainAndUnloadsLeavingOnes) {
  take(store_.settleResidency());
  const double top = contentHeight() - kViewport;
  // Down from the bottom to the top and back, a quarter screen at a time as the view reports.
  std::vector<double> positions;
  for (double y = 0; y < top; y += kViewport / 4) positions.push_back(y);
  for (double y = top; y > 0; y -= kViewport / 4) positions.push_back(y);
  positions.push_back(0);
  for (const auto y : positions) {
    SCOPED_TRACE(y);
    const auto before = measurer_.count;
    const auto loadedBefore = loadedCount();
    take(store_.setViewportPosition(y));
    expectResidencyAround(y);
    const auto laidOut = static_cast<std::size_t>(measurer_.count - before);
    EXPECT_LE(laidOut, loadedCount() + (loadedBefore - std::min(loadedBefore, loadedCount())))
        << "only rows coming near are laid out";
  }
}

TEST_F(ChatRowResidencyTest, AViewportWaveringWithinTheMarginLaysNothingOutAgain) {
  // Both ends of a swing over two screens, the gap between laying out and releasing, once.
  for (const double y : {2'000.0, 2'100.0, 1'900.0}) take(store_.setViewportPosition(y));
  const auto settled = measurer_.count;
  for (const double y : {2'100.0, 1'900.0, 2'050.0, 1'950.0, 2'100.0, 2'000.0}) {
    SCOPED_TRACE(y);
    take(store_.setViewportPosition(y));
    expectResidencyAround(y);
  }
  EXPECT_EQ(measurer_.count, settled) << "every row that came near again was kept laid out";
}

TEST_F(ChatRowResidencyTest, RowsMeasuredFarAwayAreUnloadedAndStayUnloadedWhenUnchanged) {
  take(store_.settleResidency());
  auto changed = messages(200);
  changed[3] = rows_testing::message("m3", ChatRole::user, {rows_testing::text("c", "longer")});
  const auto step = store_.submit(timeline(changed), std::nullopt);
  EXPECT_EQ(step.updated, (std::vector<int>{4})) << "the far row is measured again";
  const auto settled = store_.settleResidency();
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->updated, (std::vector<int>{4}));
  EXPECT_TRUE(isUnloaded(settled->rowSet.rows[4]));
  EXPECT_EQ(settled->rowSet.rows[4]->heightValue, step.rowSet.rows[4]->heightValue);
  // An unchanged far row is neither measured nor loaded by a step.
  const auto before = measurer_.count;
  const auto again = store_.submit(timeline(changed), std::nullopt);
  EXPECT_TRUE(again.updated.empty());
  EXPECT_EQ(measurer_.count, before);
  EXPECT_TRUE(isUnloaded(again.rowSet.rows[4]));
  EXPECT_FALSE(store_.settleResidency());
}

TEST(ChatRowResidency, EveryRowStaysLoadedUntilTheViewportHeightIsKnown) {
  FakeMeasurer measurer;
  ChatRowStore store(1000, kSpacing, measurer, ChatCalendar::fixedOffset({}));
  const auto filled = store.submit(timeline(messages(200)), ChatScrollState::bottom(false));
  EXPECT_FALSE(store.settleResidency());
  EXPECT_FALSE(store.setViewportPosition(5'000));
  for (const auto& row : filled.rowSet.rows) EXPECT_FALSE(isUnloaded(row));
}

}  // namespace
}  // namespace brivel::chat
