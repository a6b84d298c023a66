#include "agent/loop/tool_update_mailbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

TEST(ToolUpdateMailbox, CoalescesWaitingUpdatesPerKindInTheOrderTheyBeganToWait) {
  ToolUpdateMailbox mailbox;
  mailbox.post(AgentToolUpdate::status("one"));
  mailbox.post(AgentToolUpdate::textDelta("a"));
  mailbox.post(AgentToolUpdate::progress(1, 10));
  mailbox.post(AgentToolUpdate::textDelta("b"));
  mailbox.post(AgentToolUpdate::status("two"));
  mailbox.post(AgentToolUpdate::progress(2, std::nullopt));
  mailbox.close();
  mailbox.post(AgentToolUpdate::textDelta("after close"));

  const auto status = mailbox.take();
  ASSERT_TRUE(status.has_value());
  ASSERT_NE(status->getIf<AgentToolUpdate::Status>(), nullptr);
  EXPECT_EQ(status->getIf<AgentToolUpdate::Status>()->text, "two");
  const auto text = mailbox.take();
  ASSERT_TRUE(text.has_value());
  ASSERT_NE(text->getIf<AgentToolUpdate::TextDelta>(), nullptr);
  EXPECT_EQ(text->getIf<AgentToolUpdate::TextDelta>()->text, "ab");
  const auto progress = mailbox.take();
  ASSERT_TRUE(progress.has_value());
  ASSERT_NE(progress->getIf<AgentToolUpdate::Progress>(), nullptr);
  EXPECT_EQ(progress->getIf<AgentToolUpdate::Progress>()->completed, 2);
  EXPECT_FALSE(progress->getIf<AgentToolUpdate::Progress>()->total.has_value());
  EXPECT_FALSE(mailbox.take().has_value());
}

TEST(ToolUpdateMailbox, WaitingTextKeepsItsEndFromACharacterBoundary) {
  ToolUpdateMailbox mailbox;
  std::string posted;
  // Three-byte characters, so a cut by bytes alone would split one.
  for (int index = 0; index < 100'000; ++index) {
    const std::string piece = "\u20ac" + std::to_string(index % 10);
    posted += piece;
    mailbox.post(AgentToolUpdate::textDelta(piece));
  }
  mailbox.close();
  const auto update = mailbox.take();
  ASSERT_TRUE(update.has_value());
  const auto& text = update->getIf<AgentToolUpdate::TextDelta>()->text;
  EXPECT_GE(text.size(), ToolUpdateMailbox::kMaxWaitingTextBytes - 3);
  EXPECT_LE(text.size(), 2 * ToolUpdateMailbox::kMaxWaitingTextBytes);
  EXPECT_FALSE(platform::isUtf8ContinuationByte(text.front()));
  EXPECT_TRUE(posted.ends_with(text));
}

TEST(ToolUpdateMailboxThreads, TakerSeesEveryTextInOrderWhileProducersPost) {
  ToolUpdateMailbox mailbox;
  std::string received;
  std::jthread taker([&] {
    while (auto update = mailbox.take()) {
      if (const auto* delta = update->getIf<AgentToolUpdate::TextDelta>()) received += delta->text;
    }
  });
  std::string expected;
  for (int index = 0; index < 10'000; ++index) {
    const auto piece = std::to_string(index) + "\n";
    expected += piece;
    mailbox.post(AgentToolUpdate::textDelta(piece));
    mailbox.post(AgentToolUpdate::status("status"));
  }
  mailbox.close();
  taker.join();
  EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace brivel::agent
