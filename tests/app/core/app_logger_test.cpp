/*
 * Captures stderr around each logger call to pin the exact bytes written, the same for info and
 * error, so the output carries no level marker.
 */
#include "app/core/app_logger.hpp"

#include <gtest/gtest.h>

namespace brivel::app {
namespace {

TEST(AppLogger, WritesOneTaggedLineForInfoAndError) {
  struct Case {
    const char* tag;
    std::string message;
    std::string expected;
  };
  for (const auto& item :
       {Case{"MainWindowView", "unknown slash command: frob",
             "[MainWindowView] unknown slash command: frob\n"},
        Case{"", "", "[] \n"},
        // Nothing is escaped: a line break in the message makes two physical lines.
        Case{"t", "a\nb", "[t] a\nb\n"}}) {
    SCOPED_TRACE(item.expected);
    ::testing::internal::CaptureStderr();
    // Each level gets its own capture, since gtest allows just one stderr capture at a time and
    // reading it ends it.
    AppLogger::info(item.tag, item.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), item.expected);
    ::testing::internal::CaptureStderr();
    AppLogger::error(item.tag, item.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), item.expected);
  }
}

}  // namespace
}  // namespace brivel::app
