#include "chat/rows/chat_row_id.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace brivel::chat {
namespace {

// Ids made apart from the same text are one id; any byte of difference makes another, and a
// copy reads as its original whatever happens to the original afterwards.
TEST(ChatRowID, ComparesAndHashesByItsBytes) {
  const std::string withNul("msg-a\0b", 7);
  const struct {
    std::string name;
    std::string left;
    std::string right;
    bool isEqual;
  } cases[] = {
      {"same text", "msg-m1-content-c1", "msg-m1-content-c1", true},
      {"empty texts", "", "", true},
      {"one byte more", "tool-abc", "tool-abcd", false},
      {"case differs", "tool-abc", "tool-ABC", false},
      {"empty and not", "", "hole-top", false},
      {"a NUL inside", withNul, withNul, true},
      {"a NUL cuts nothing off", withNul, "msg-a", false},
      {"a long text", std::string(300, 'x'), std::string(300, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatRowID left(c.left);
    const ChatRowID right(c.right);
    EXPECT_EQ(left.raw(), c.left);
    EXPECT_EQ(right.raw(), c.right);
    EXPECT_EQ(left == right, c.isEqual);
    if (c.isEqual) {
      EXPECT_EQ(std::hash<ChatRowID>{}(left), std::hash<ChatRowID>{}(right));
    }
  }
  EXPECT_EQ(ChatRowID(), ChatRowID(""));
  EXPECT_TRUE(ChatRowID().raw().empty());
}

TEST(ChatRowID, CopiesShareTheBytesAndOutliveTheOriginal) {
  auto original = std::make_unique<ChatRowID>("msg-assistant-turn-1-content-call#block-1");
  const ChatRowID copy = *original;
  EXPECT_EQ(copy.raw().data(), original->raw().data());
  ChatRowID assigned;
  assigned = copy;
  original.reset();
  EXPECT_EQ(copy.raw(), "msg-assistant-turn-1-content-call#block-1");
  EXPECT_EQ(assigned, copy);
  ChatRowID moved = std::move(assigned);
  EXPECT_EQ(moved.raw().data(), copy.raw().data());
  // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from id must still read and compare.
  EXPECT_EQ(assigned, ChatRowID());
  EXPECT_EQ(std::hash<ChatRowID>{}(assigned), std::hash<ChatRowID>{}(ChatRowID()));
}

}  // namespace
}  // namespace brivel::chat
