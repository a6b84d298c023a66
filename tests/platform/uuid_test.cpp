/*
 * Checks that newUuidV4 returns well-formed version 4 identifiers and does not repeat them within
 * one thread, across threads or across a fork. The fork test sends the child's identifiers through
 * a pipe and compares them with those the parent made before and after the fork. Sets find the
 * repeats, by their size or by a refused insert.
 */
#include "platform/uuid.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

// A canonical text has 32 lower-case hex digits and 4 hyphens. Index 14 holds the version digit,
// and index 19 is 8, 9, a or b because the variant fixes its top two bits to 10.
bool isCanonicalV4(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    if (index == 8 || index == 13 || index == 18 || index == 23) {
      if (character != '-') return false;
      continue;
    }
    const bool isLowerHex =
        (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
    if (!isLowerHex) return false;
  }
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

TEST(Uuid, IsCanonicalLowerCaseVersion4AndUnique) {
  std::set<std::string> seen;
  constexpr int kCount = 10'000;
  for (int index = 0; index < kCount; ++index) {
    const auto uuid = newUuidV4();
    ASSERT_TRUE(isCanonicalV4(uuid)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
}

// Identifiers come from a buffer of kernel randomness; a forked child must not replay the
// identifiers its parent hands out next.
TEST(Uuid, ForkedChildDoesNotRepeatParentIdentifiers) {
  const auto first = newUuidV4();  // fills this thread's buffer before the fork
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::string made;
    for (int index = 0; index < 4; ++index) made += newUuidV4();
    const auto written = write(fds[1], made.data(), made.size());
    // The child leaves through _exit so that it neither returns into the test runner nor flushes
    // output buffers copied from the parent.
    _exit(written == static_cast<ssize_t>(made.size()) ? 0 : 1);
  }
  // The parent must close its own write end, or the read loop would never see the end of the pipe.
  close(fds[1]);
  std::string fromChild;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
    fromChild.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(fromChild.size(), 4U * 36U);
  // The set starts with the parent's five identifiers; each insert below then also catches a
  // repeat among the child's own.
  std::set<std::string> seen{first};
  for (int index = 0; index < 4; ++index) seen.insert(newUuidV4());
  for (std::size_t offset = 0; offset < fromChild.size(); offset += 36) {
    const auto uuid = fromChild.substr(offset, 36);
    EXPECT_TRUE(isCanonicalV4(uuid)) << uuid;
    EXPECT_TRUE(seen.insert(uuid).second) << "repeated after fork: " << uuid;
  }
}

TEST(UuidThreads, ThreadsGetDistinctIdentifiers) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2'000;
  std::vector<std::vector<std::string>> made(kThreads);
  {
    // The jthreads join at the end of this block, before the lists are read; each thread writes
    // only to its own list.
    std::vector<std::jthread> threads;
    for (auto& list : made) {
      threads.emplace_back([&list] {
        for (int index = 0; index < kPerThread; ++index) list.push_back(newUuidV4());
      });
    }
  }
  std::set<std::string> seen;
  for (const auto& list : made) seen.insert(list.begin(), list.end());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace brivel::platform
