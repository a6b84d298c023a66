#include "app/core/initial_window_size.hpp"

#include <gtest/gtest.h>

namespace brivel::app {
namespace {

TEST(InitialWindowSize, AWindowOpensWithinTheScreensAvailableArea) {
  struct Case {
    const char* screen;
    InitialWindowSize wanted;
    int availableWidth;
    int availableHeight;
    InitialWindowSize expected;
  };
  for (const auto& [screen, wanted, width, height, expected] : {
           // A laptop's 1366×768 under a 28-pixel panel: the height gives way.
           Case{"1366x768", {1200, 800}, 1366, 740, {1200, 692}},
           // 2400×1600 at scale 2 is 1200×800 logical pixels, less its panel.
           Case{"2400x1600 at 2", {1200, 800}, 1200, 772, {1184, 724}},
           Case{"large", {1200, 800}, 2560, 1400, {1200, 800}},
           Case{"session window", {720, 700}, 1366, 740, {720, 692}},
           // Smaller than the window's minimum: the screen still wins.
           Case{"tiny", {1200, 800}, 640, 480, {624, 432}},
           Case{"unknown screen", {1200, 800}, 0, 0, {1200, 800}},
       }) {
    SCOPED_TRACE(screen);
    EXPECT_EQ(InitialWindowSize::fit(wanted, width, height), expected);
  }
}

}  // namespace
}  // namespace brivel::app
