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

TEST(ArtifactSplitLayout, ShowingAndHidingWithTheRoomTheScreenLeaves) {
  struct Case {
    const char* name;
    double windowWidth;
    double room;
    double growth;
    double divider;
  };
  // The primary column keeps its width where it can: at the screen's edge, and with less room
  // than the sheet asks, the sheet gets its minimum 360 from the new right edge.
  for (const auto& item : {Case{"at the screen's edge", 1200, 0, 0, 840},
                           Case{"200 of room for 440", 1000, 200, 200, 840},
                           Case{"room for the whole sheet", 1000, 900, 440, 1000}}) {
    SCOPED_TRACE(item.name);
    auto layout = mainWindowLayout();
    const double growth = layout.windowGrowth(440, item.windowWidth, item.room);
    EXPECT_EQ(growth, item.growth);
    layout.didShow(item.windowWidth, growth);
    EXPECT_TRUE(layout.isInspectorVisible());
    EXPECT_EQ(layout.targetDividerPosition(item.windowWidth + growth, 440), item.divider);
    EXPECT_EQ(layout.windowExpansion(), item.growth);
    // Hiding gives back exactly the growth and forgets the kept width.
    EXPECT_EQ(layout.didHide(), item.growth);
    EXPECT_FALSE(layout.preservedPrimaryWidth());
    EXPECT_FALSE(layout.isInspectorVisible());
  }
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
