/*
 * Checks the small values that navigation rests on: the destination the app is at, the window
 * target made from it, and the status and width of the titlebar accessory. All are compared as
 * plain values, with no window built.
 */
#include <gtest/gtest.h>

#include "app/core/app_destination.hpp"
#include "app/core/main_window_toolbar_state.hpp"
#include "app/core/titlebar_accessory_status.hpp"

namespace brivel::app {
namespace {

TEST(AppDestination, EqualityAndDerivedValues) {
  EXPECT_EQ(AppDestination::session("a"), AppDestination::session("a"));
  EXPECT_NE(AppDestination::session("a"), AppDestination::session("b"));
  EXPECT_NE(AppDestination::session("a"), AppDestination::welcome());
  // Fails if a session were told from welcome only by its id being non-empty.
  EXPECT_NE(AppDestination::session(""), AppDestination::welcome());
  EXPECT_EQ(AppDestination::welcome(), AppDestination::welcome());

  // An empty id still makes a session.
  const auto empty = AppDestination::session("");
  EXPECT_TRUE(empty.isChat());
  // The id is present but empty, so a caller has to test the optional and not the string.
  EXPECT_EQ(empty.activeSessionId(), std::optional<std::string>(""));
  EXPECT_FALSE(AppDestination::welcome().isChat());
  EXPECT_EQ(AppDestination::welcome().activeSessionId(), std::nullopt);
}

TEST(MainWindowToolbarState, OpenWindowTargetFollowsTheDestination) {
  EXPECT_EQ(MainWindowToolbarState::openWindowTarget(AppDestination::welcome()),
            OpenWindowTarget::mainWindow());
  EXPECT_EQ(MainWindowToolbarState::openWindowTarget(AppDestination::session("s-1")),
            OpenWindowTarget::session("s-1"));
  // Shows that the comparison above really looks at the id, and not just at the kind of target.
  EXPECT_NE(OpenWindowTarget::session("s-1"), OpenWindowTarget::session("s-2"));
}

TEST(TitlebarAccessory, StatusAndWidthByBannerAndReadiness) {
  struct Case {
    bool hasBanner;
    bool ready;
    TitlebarAccessoryStatus status;
    int width;
  };
  // All four combinations are listed. The narrow width of 44 goes with no status alone; loading
  // and warning both take 80, so the two functions must keep to the same order of cases.
  for (const auto& item : {Case{false, false, TitlebarAccessoryStatus::loading, 80},
                           Case{false, true, TitlebarAccessoryStatus::none, 44},
                           // A banner wins over start-up, whatever `ready` says.
                           Case{true, false, TitlebarAccessoryStatus::warning, 80},
                           Case{true, true, TitlebarAccessoryStatus::warning, 80}}) {
    SCOPED_TRACE(::testing::Message() << "banner " << item.hasBanner << " ready " << item.ready);
    EXPECT_EQ(titlebarAccessoryStatus(item.hasBanner, item.ready), item.status);
    EXPECT_EQ(titlebarAccessoryWidth(item.hasBanner, item.ready), item.width);
  }
}

}  // namespace
}  // namespace brivel::app
