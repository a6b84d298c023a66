#include "app_runtime/sessions/reader_fence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cancellation_signal.hpp"

namespace brivel::runtime {
namespace {

// News waits for the reader's next pass, in the order it came, and wakes a reader that sleeps;
// once the reader has ended, nothing waits for it any more.
TEST(ReaderFence, HoldsNewsUntilTheReaderPassesAndNothingOnceItHasEnded) {
  ReaderFence fence;
  std::vector<std::string> delivered;
  const auto news = [&](std::string name) {
    return [&delivered, name = std::move(name)] { delivered.push_back(name); };
  };

  const auto sleep = fence.wakeOnNews();
  EXPECT_FALSE(sleep->isCancelled());
  fence.add(news("first"));
  fence.add(news("second"));
  EXPECT_TRUE(sleep->isCancelled()) << "a sleeping reader is woken";
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(fence.wakeOnNews()->isCancelled()) << "a reader about to sleep does not";
  fence.pass();
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(fence.wakeOnNews()->isCancelled());

  // A pass lets go only the news that came before the reader looked at its stream: what came
  // while it looked may stand for events it has not told yet.
  fence.add(news("before the look"));
  const auto look = fence.mark();
  fence.add(news("during the look"));
  fence.pass(look);
  EXPECT_EQ(delivered.back(), "before the look");
  fence.pass(fence.mark());
  EXPECT_EQ(delivered.back(), "during the look");

  // News that a delivery brings waits for the next pass, and the end of the reader lets it go
  // before anything added later.
  fence.add([&] {
    delivered.push_back("third");
    fence.add(news("brought by the third"));
  });
  fence.pass();
  EXPECT_EQ(delivered.back(), "third");
  fence.close();
  fence.add(news("after the end"));
  EXPECT_EQ(delivered,
            (std::vector<std::string>{"first", "second", "before the look", "during the look",
                                      "third", "brought by the third", "after the end"}));
}

}  // namespace
}  // namespace brivel::runtime
