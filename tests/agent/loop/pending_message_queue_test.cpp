/*
 * Checks the order in which PendingMessageQueue gives out its messages in its two modes, and the
 * text form of QueueMode. The queue tests fill a queue, take messages out through drain or clear,
 * and compare their texts with the order of entry.
 */
#include "agent/loop/pending_message_queue.hpp"

#include <gtest/gtest.h>

#include "agent/loop/agent_loop_test_support.hpp"
#include "agent/loop/queue_mode.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using testing::userText;

// Expects user messages only: another kind would give a null pointer, which is dereferenced here.
std::vector<std::string> texts(const std::vector<AgentMessage>& messages) {
  std::vector<std::string> result;
  for (const auto& message : messages) {
    result.push_back(testing::firstText(message.getIf<UserMessage>()->content));
  }
  return result;
}

PendingMessageQueue queueOfThree(QueueMode mode) {
  PendingMessageQueue queue(mode);
  for (const auto* text : {"a", "b", "c"}) queue.enqueue(userText(text));
  return queue;
}

TEST(PendingMessageQueue, EmptyQueueDrainsNothingInEitherMode) {
  for (const auto mode : {QueueMode::all, QueueMode::oneAtATime}) {
    PendingMessageQueue queue(mode);
    EXPECT_TRUE(queue.drain().empty());
    EXPECT_FALSE(queue.hasItems());
  }
}

// Three drains return a, b and c one by one, and a fourth returns an empty list.
TEST(PendingMessageQueue, OneAtATimeReleasesOldestFirst) {
  auto queue = queueOfThree(QueueMode::oneAtATime);
  EXPECT_EQ(texts(queue.drain()), std::vector<std::string>{"a"});
  EXPECT_EQ(texts(queue.drain()), std::vector<std::string>{"b"});
  EXPECT_EQ(texts(queue.drain()), std::vector<std::string>{"c"});
  EXPECT_TRUE(queue.drain().empty());
}

// The mode is read at each drain, not fixed when a message is queued: after "a" went out alone,
// switching to all releases b and c together.
TEST(PendingMessageQueue, ModeChangeRulesTheNextDrain) {
  auto queue = queueOfThree(QueueMode::oneAtATime);
  EXPECT_EQ(texts(queue.drain()), std::vector<std::string>{"a"});
  queue.setMode(QueueMode::all);
  EXPECT_EQ(texts(queue.drain()), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(queue.hasItems());
}

// The snapshot is taken first, and clear still returns all three messages, which shows that the
// snapshot removed none. Clear hands over the whole queue even in oneAtATime mode.
TEST(PendingMessageQueue, ClearTakesEverythingAndSnapshotTakesNothing) {
  auto queue = queueOfThree(QueueMode::oneAtATime);
  EXPECT_EQ(texts(queue.snapshot()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(queue.hasItems());
  EXPECT_EQ(texts(queue.clear()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(queue.hasItems());
}

TEST(QueueMode, TextsAreExact) {
  EXPECT_EQ(queueModeFromString("all"), QueueMode::all);
  EXPECT_EQ(queueModeFromString("oneAtATime"), QueueMode::oneAtATime);
  // Matching is exact in case and length. For the same bad text the plain parser returns no value
  // while the JSON decoder throws.
  for (const auto* text : {"All", "oneatatime", "", "one"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(queueModeFromString(text), std::nullopt);
    EXPECT_THROW((void)platform::decode<QueueMode>(Json(text)), platform::JsonDecodingError);
  }
  EXPECT_EQ(platform::encode(QueueMode::oneAtATime), Json("oneAtATime"));
  EXPECT_EQ(platform::decode<QueueMode>(Json("all")), QueueMode::all);
}

}  // namespace
}  // namespace brivel::agent
