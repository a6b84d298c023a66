#include "agent/env/bound_notice.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::agent {
namespace {

TEST(BoundNotice, NamesTheBoundWhoseRefusalTheOutputShows) {
  const CommandBounds bounds{64, 3ULL << 29, 4ULL << 20};
  const struct {
    std::string output;
    std::string expected;
  } cases[] = {
      {"bash: fork: retry: Resource temporarily unavailable\n", "bound of 64 processes"},
      {"sh: 1: Cannot fork\n", "bound of 64 processes"},
      {"Traceback (most recent call last):\nMemoryError\n", "bound of 1.5 GiB of memory"},
      {"terminate called after throwing an instance of 'std::bad_alloc'\n",
       "bound of 1.5 GiB of memory"},
      {"cp: error writing '/tmp/x': No space left on device\n", "hold at most 4 MiB each"},
      {"make: *** No rule to make target 'all'.  Stop.\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto notice = boundNotice(c.output, bounds);
    if (c.expected.empty()) {
      EXPECT_FALSE(notice);
      continue;
    }
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(c.expected), std::string::npos) << *notice;
  }
}

TEST(BoundNotice, SaysNothingOfABoundThatIsNotSet) {
  EXPECT_FALSE(boundNotice("Cannot allocate memory\nCannot fork\nNo space left on device\n",
                           CommandBounds{0, 0, 0}));
}

}  // namespace
}  // namespace brivel::agent
