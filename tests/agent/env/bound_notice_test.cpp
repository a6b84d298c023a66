/*
 * Feeds made-up command output, bounds and cgroup counts to boundNotice and checks the text it
 * gives back, so no sandbox has to run. The first two tests pass empty counts, which leaves the
 * output as the only evidence. The last one adds counts, which must yield a notice even when the
 * output is empty.
 */
#include "agent/env/bound_notice.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::agent {
namespace {

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Stepping on by one character rather than by the length of `part` counts overlapping matches
  // too: "aa" occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(BoundNotice, NamesTheBoundWhoseRefusalTheOutputShows) {
  // The two memory bounds differ, 3 << 29 being 1.5 GiB and 1 << 31 being 2 GiB, so the expected
  // figure shows which of them the notice quotes.
  const CommandBounds bounds{64, 3ULL << 29, 4ULL << 20, 1ULL << 31};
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
    const auto notice = boundNotice(c.output, bounds, {});
    if (c.expected.empty()) {
      EXPECT_FALSE(notice);
      continue;
    }
    // Stops the test here, since the next line dereferences the notice.
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(c.expected), std::string::npos) << *notice;
  }
}

TEST(BoundNotice, SaysNothingOfABoundThatIsNotSet) {
  // Each line would match a refusal if its bound were set; zero means unset.
  EXPECT_FALSE(boundNotice("Cannot allocate memory\nCannot fork\nNo space left on device\n",
                           CommandBounds{0, 0, 0, 0}, {}));
}

// The sandbox's cgroup counts what its bounds stopped, whatever the output says; where the
// output shows the same refusal, one line says it.
TEST(BoundNotice, NamesTheSandboxBoundItsCgroupCounted) {
  const CommandBounds bounds{64, 3ULL << 29, 0, 1ULL << 31};
  const struct {
    std::string name;
    std::string output;
    CgroupBoundEvents events;
    std::string expected;
  } cases[] = {
      {"processes refused, quietly", "", {3, 0}, "3 process starts were refused"},
      {"processes refused, also in the output", "sh: 1: Cannot fork\n", {1, 0},
       "1 process start was refused"},
      {"a process killed at the memory bound", "Killed\n", {0, 1}, "bound of 2.0 GiB of memory"},
      {"killed, after an allocation refused", "MemoryError\n", {0, 2},
       "the kernel ended 2 of their processes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto notice = boundNotice(c.output, bounds, c.events);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(c.expected), std::string::npos) << *notice;
    // Rows with evidence in both output and counts would show the tag twice if each were reported
    // separately.
    EXPECT_EQ(occurrences(*notice, "[sandbox]"), 1U) << *notice;
  }
}

}  // namespace
}  // namespace brivel::agent
