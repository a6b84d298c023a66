/*
 * Checks that InputPriority converts to and from its integer raw values, that integers outside 0
 * to 2 give no priority, and that the cases compare and hash consistently.
 */
#include "agent/harness/input_priority.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace brivel::agent {
namespace {

TEST(InputPriority, RawValuesConvertBothWaysAndOrderTheCases) {
  const struct {
    int64_t raw;
    std::optional<InputPriority> priority;
  } cases[] = {{0, InputPriority::immediate},
               {1, InputPriority::next},
               {2, InputPriority::later},
               {3, std::nullopt},
               {-1, std::nullopt},
               {256, std::nullopt}};  // would wrap to 0 in the 8-bit raw value
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(inputPriorityFromRawValue(c.raw), c.priority);
    // The rows for 3, -1 and 256 hold no priority, so there is nothing to convert back.
    if (c.priority) {
      EXPECT_EQ(rawValue(*c.priority), c.raw);
    }
  }
  // Order follows the raw values: immediate (0) is less than later (2).
  EXPECT_LT(InputPriority::immediate, InputPriority::later);
  EXPECT_FALSE(InputPriority::later < InputPriority::next);
  EXPECT_GE(InputPriority::later, InputPriority::next);
  const std::hash<InputPriority> hash;
  EXPECT_EQ(hash(InputPriority::next), hash(InputPriority::next));
}

}  // namespace
}  // namespace brivel::agent
