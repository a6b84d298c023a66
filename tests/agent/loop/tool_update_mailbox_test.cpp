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
  const auto rest = mailbox.closeAndTakeRest();
  mailbox.post(AgentToolUpdate::textDelta("after close"));

  ASSERT_EQ(rest.size(), 3u);
  ASSERT_NE(rest[0].getIf<AgentToolUpdate::Status>(), nullptr);
  EXPECT_EQ(rest[0].getIf<AgentToolUpdate::Status>()->text, "two");
  ASSERT_NE(rest[1].getIf<AgentToolUpdate::TextDelta>(), nullptr);
  EXPECT_EQ(rest[1].getIf<AgentToolUpdate::TextDelta>()->text, "ab");
  ASSERT_NE(rest[2].getIf<AgentToolUpdate::Progress>(), nullptr);
  EXPECT_EQ(rest[2].getIf<AgentToolUpdate::Progress>()->completed, 2);
  EXPECT_FALSE(rest[2].getIf<AgentToolUpdate::Progress>()->total.has_value());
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
  // The taker may hold an update while the rest is handed over; the rest comes after it.
  std::string rest;
  for (const auto& update : mailbox.closeAndTakeRest()) {
    if (const auto* delta = update.getIf<AgentToolUpdate::TextDelta>()) rest += delta->text;
  }
  taker.join();
  EXPECT_EQ(received + rest, expected);
}

}  // namespace
}  // namespace brivel::agent
