/*
 * Checks ChatRowList::replacingFrom against the same edit done on plain vectors. Besides the
 * resulting rows, it compares slot addresses to tell which chunks the new list shares with the old
 * one, and makes sure the old list stays as it was.
 */
#include "chat/rows/chat_row_list.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brivel::chat {
namespace {

// Each call makes new snapshots, and the lists are compared by pointer, so a match means the very
// same snapshots were carried over.
std::vector<ChatRowSnapshotPtr> rows(const std::string& prefix, std::size_t count) {
  std::vector<ChatRowSnapshotPtr> result;
  for (std::size_t index = 0; index < count; ++index) {
    result.push_back(std::make_shared<const ChatRowSnapshot>(
        ChatRowSnapshot{ChatRowID(prefix + std::to_string(index)), RowContent::Spacer{0}, 10, {}}));
  }
  return result;
}

TEST(ChatRowList, ReplacingFromKeepsThePrefixAndSharesItsWholeChunks) {
  constexpr auto chunk = ChatRowList::chunkSize;
  const struct {
    const char* name;
    std::size_t count;
    std::size_t offset;
    std::size_t tailCount;
  } cases[] = {
      {"empty list, empty tail", 0, 0, 0},
      {"empty list filled", 0, 0, 2 * chunk + 3},
      {"tail replaced inside the last chunk", 2 * chunk + 5, 2 * chunk + 2, 4},
      {"tail replaced at a chunk boundary", 2 * chunk, chunk, chunk + 1},
      {"tail cut to a chunk boundary", 2 * chunk + 5, 2 * chunk, 0},
      {"appended after a full chunk", chunk, chunk, 1},
      {"offset past the end appends", 3, 10, 2},
      {"everything replaced", chunk + 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = rows("a", c.count);
    const auto tail = rows("b", c.tailCount);
    const ChatRowList list(before);
    const auto next = list.replacingFrom(c.offset, tail);

    // An offset past the end keeps everything: offset 10 on 3 rows keeps 3.
    const auto kept = std::min(c.offset, c.count);
    auto expected = std::vector(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(kept));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(next.size(), expected.size());
    EXPECT_EQ(next.empty(), expected.empty());
    EXPECT_EQ(next.toVector(), expected);
    EXPECT_EQ(list.toVector(), before) << "the list it came from is unchanged";
    // Rows in whole chunks before the offset are the same slots, not copies.
    for (std::size_t index = 0; index < kept / chunk * chunk; ++index) {
      // Integer division rounds down to whole chunks: with 2 * chunk + 2 rows kept, the first 2 *
      // chunk slots are compared.
      ASSERT_EQ(&next[index], &list[index]) << index;
    }
    // A partly kept chunk is rebuilt, so its last kept row sits in a new slot. The test also skips
    // kept == 0, where kept - 1 would wrap around.
    if (kept % chunk != 0) {
      EXPECT_NE(&next[kept - 1], &list[kept - 1]);
    }
  }
}

}  // namespace
}  // namespace brivel::chat
