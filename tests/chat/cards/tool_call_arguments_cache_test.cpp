#include "chat/cards/tool_call_arguments_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::chat {
namespace tool_call_arguments_cache_test {

ChatToolActivity call(const std::string& id, std::string name, std::string arguments) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(id);
  activity.name = std::move(name);
  activity.arguments = std::move(arguments);
  return activity;
}

// A card measured again (another width, a new output fragment, a copy of its activity) reads
// its arguments once; new arguments, as they stream, or another name are read again.
TEST(ToolCallArgumentsCache, ReadsACardsArgumentsOnceUntilTheyChange) {
  ToolCallArgumentsCache cache;
  auto bash = call("a", "bash", R"({"command":"ls)");
  const auto streaming = cache.read(bash);
  EXPECT_EQ(streaming->presentation.target, std::nullopt);

  bash.arguments = bash.arguments.appending(R"( -la"})");
  const auto complete = cache.read(bash);
  EXPECT_NE(complete, streaming);
  EXPECT_EQ(complete->presentation.target, "ls -la");

  auto copy = bash;
  copy.liveOutput = copy.liveOutput.appending("out\n");
  EXPECT_EQ(cache.read(copy), complete);
  // Equal arguments in bytes of their own, as a reload decodes them anew.
  copy.arguments = bash.arguments.str();
  EXPECT_EQ(cache.read(copy), complete);

  const auto write = call("b", "write", R"({"path":"a.txt","content":"x\ny\n"})");
  const auto written = cache.read(write);
  ASSERT_TRUE(written->written);
  EXPECT_EQ(written->written->view(), "x\ny\n");
  EXPECT_EQ(cache.read(bash), complete) << "each card keeps its own";

  auto renamed = write;
  renamed.name = "read";
  const auto read = cache.read(renamed);
  EXPECT_NE(read, written);
  EXPECT_EQ(read->presentation.verb, "Read");
  EXPECT_FALSE(read->written);
}

TEST(ToolCallArgumentsCache, KeepsTheMostRecentlyReadCards) {
  ToolCallArgumentsCache cache;
  const auto first = call("first", "bash", R"({"command":"ls"})");
  const auto kept = cache.read(first);
  for (std::size_t index = 1; index < ToolCallArgumentsCache::kCapacity; ++index) {
    (void)cache.read(call("card-" + std::to_string(index), "bash", R"({"command":"pwd"})"));
  }
  EXPECT_EQ(cache.read(first), kept) << "within the capacity";
  for (std::size_t index = 0; index < ToolCallArgumentsCache::kCapacity; ++index) {
    (void)cache.read(call("other-" + std::to_string(index), "bash", R"({"command":"pwd"})"));
  }
  // Read last above, it outlived the cards read before it, but not as many read after it.
  EXPECT_NE(cache.read(first), kept);
}

}  // namespace tool_call_arguments_cache_test
}  // namespace brivel::chat
