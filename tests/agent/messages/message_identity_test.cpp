/*
 * Checks the two values a new message needs, a unique textual identifier and a timestamp taken
 * from the platform clock.
 */
#include "agent/messages/message_identity.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/clock.hpp"

namespace brivel::agent {
namespace {

TEST(MessageIdentity, IdentifiersAreFreshLowerCaseVersion4Uuids) {
  const auto first = newMessageId();
  const auto second = newMessageId();
  EXPECT_NE(first, second);
  for (const auto& id : {first, second}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 36U);
    for (std::size_t index = 0; index < id.size(); ++index) {
      // Hyphens here split the 36 characters into groups of 8, 4, 4, 4 and 12.
      if (index == 8 || index == 13 || index == 18 || index == 23) {
        EXPECT_EQ(id[index], '-');
        continue;
      }
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[index])));
      EXPECT_FALSE(std::isupper(static_cast<unsigned char>(id[index])));
    }
    // The third group starts at index 14, and its first digit is the UUID version.
    EXPECT_EQ(id[14], '4');
  }
}

TEST(MessageIdentity, NowIsTheWallClockInMilliseconds) {
  const auto before = platform::currentTimeMs();
  const auto now = nowMs();
  const auto after = platform::currentTimeMs();
  // Equal readings are allowed, since all three calls can fall within one millisecond.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace brivel::agent
