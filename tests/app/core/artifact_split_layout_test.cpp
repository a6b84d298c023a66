#include "app/core/artifact_split_layout.hpp"

#include <gtest/gtest.h>

namespace brivel::app {
namespace {

// The main window's limits: primary 500, inspector 360 to 820.
ArtifactSplitLayout mainWindowLayout() { return ArtifactSplitLayout({500, 360, 820}); }

TEST(ArtifactSplitLayout, ClampKeepsTheInspectorInItsLimits) {
  const auto layout = mainWindowLayout();
  EXPECT_EQ(layout.clamp(1000), 820);
  EXPECT_EQ(layout.clamp(100), 360);
  EXPECT_EQ(layout.clamp(440), 440);
  // Crossed limits: the maximum wins.
  EXPECT_EQ(ArtifactSplitLayout({500, 900, 400}).clamp(600), 400);
}

TEST(ArtifactSplitLayout, DividerBoundsWhileShownAndHidden) {
  auto layout = mainWindowLayout();
  EXPECT_EQ(layout.minDividerCoordinate(1200), 1200);
  EXPECT_EQ(layout.maxDividerCoordinate(1200), 1200);
  layout.didShow(1200, 0);
  EXPECT_EQ(layout.minDividerCoordinate(1400), 580);  // 1400 - 820
  EXPECT_EQ(layout.maxDividerCoordinate(1400), 1040);  // 1400 - 360
  EXPECT_EQ(layout.minDividerCoordinate(1000), 500);
  EXPECT_EQ(layout.maxDividerCoordinate(300), 0);
}

TEST(ArtifactSplitLayout, ShowingAtTheScreenEdgeGrowsNothingAndLeavesTheMinimumSheet) {
  auto layout = mainWindowLayout();
  const double growth = layout.windowGrowth(440, 1200, 0);
  EXPECT_EQ(growth, 0);
  layout.didShow(1200, growth);
  // The preserved primary width is the whole width: the sheet gets its minimum.
  EXPECT_EQ(layout.targetDividerPosition(1200, 440), 840);
  EXPECT_EQ(layout.didHide(), 0);
}

TEST(ArtifactSplitLayout, ShowingWithLittleRoomGrowsByTheRoomAndGivesItBack) {
  auto layout = mainWindowLayout();
  const double growth = layout.windowGrowth(440, 1000, 200);
  EXPECT_EQ(growth, 200);
  layout.didShow(1000, growth);
  // 360 from the new right edge, 160 left of the old one.
  EXPECT_EQ(layout.targetDividerPosition(1200, 440), 840);
  EXPECT_EQ(layout.windowExpansion(), 200);
  EXPECT_EQ(layout.didHide(), 200);
  EXPECT_FALSE(layout.preservedPrimaryWidth());
  EXPECT_FALSE(layout.isInspectorVisible());
}

TEST(ArtifactSplitLayout, WindowGrowthCases) {
  const auto layout = mainWindowLayout();
  struct Case {
    const char* name;
    double delta, windowWidth;
    std::optional<double> room;
    double expected;
  };
  for (const auto& item : {Case{"plenty of room", 440, 1000, 2000, 440},
                           Case{"no screen known", 820, 1000, std::nullopt, 820},
                           Case{"no room", 440, 1000, -30, 0},
                           Case{"nothing asked", 0, 1000, 500, 0},
                           Case{"narrow window grows to the minimum", 10, 300, 1000, 200},
                           Case{"shrinking never goes below the minimum", -400, 700, 0, -200},
                           Case{"shrinking ignores the screen", -440, 1440, 0, -440}}) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(layout.windowGrowth(item.delta, item.windowWidth, item.room), item.expected);
  }
}

TEST(ArtifactSplitLayout, PreservedWidthDecidesAfterADragAndTooNarrowFavoursTheInspector) {
  auto layout = mainWindowLayout();
  EXPECT_EQ(layout.targetDividerPosition(1200, 440), 760);  // nothing preserved yet
  layout.didShow(700, 440);
  layout.didResize(650);
  // The width argument no longer matters; the dragged primary width stays.
  EXPECT_EQ(layout.targetDividerPosition(1200, 440), 650);
  EXPECT_EQ(layout.targetDividerPosition(1200, 800), 650);
  // Too narrow for both minimums: the inspector keeps 360.
  EXPECT_EQ(layout.targetDividerPosition(700, 440), 340);
  EXPECT_EQ(layout.targetDividerPosition(200, 440), 0);
}

}  // namespace
}  // namespace brivel::app
