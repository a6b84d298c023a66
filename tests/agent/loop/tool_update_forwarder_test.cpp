/*
 * Drives a ToolUpdateForwarder with real mailboxes, one per call, first one after another and then
 * four at once. Each update reaches the call's string either through the handler or in what
 * closeAndTakeRest() returns, so the two together must make up everything posted.
 */
#include "agent/loop/tool_update_forwarder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent/loop/tool_update_mailbox.hpp"

namespace brivel::agent {
namespace {

// Each call's text reaches a string of the call's own, without a lock: what the forwarder's
// thread delivered must be done before closeAndTakeRest() returns, and nothing may come after.
TEST(ToolUpdateForwarderThreads, DeliversEveryCallsUpdatesInOrderAndNothingAfterItsClose) {
  ToolUpdateForwarder forwarder;
  for (int call = 0; call < 50; ++call) {
    SCOPED_TRACE(call);
    std::string received;
    auto mailbox = std::make_shared<ToolUpdateMailbox>();
    forwarder.forward(mailbox, [&received](AgentToolUpdate update) {
      if (const auto* delta = update.getIf<AgentToolUpdate::TextDelta>()) received += delta->text;
    });
    std::string expected;
    for (int line = 0; line < 100; ++line) {
      // Each piece names its call and line, such as "3:17", so a lost, repeated, swapped or
      // misrouted one changes the text.
      const auto piece = std::to_string(call) + ":" + std::to_string(line) + "\n";
      expected += piece;
      mailbox->post(AgentToolUpdate::textDelta(piece));
    }
    // Appending the rest after the close keeps the order, since delivered updates are older than
    // those still waiting.
    for (const auto& update : mailbox->closeAndTakeRest()) {
      if (const auto* delta = update.getIf<AgentToolUpdate::TextDelta>()) received += delta->text;
    }
    EXPECT_EQ(received, expected);
  }
}

TEST(ToolUpdateForwarderThreads, ServesCallsThatRunAtOnce) {
  ToolUpdateForwarder forwarder;
  constexpr int kCalls = 4;
  std::string received[kCalls];
  std::shared_ptr<ToolUpdateMailbox> mailboxes[kCalls];
  for (int call = 0; call < kCalls; ++call) {
    mailboxes[call] = std::make_shared<ToolUpdateMailbox>();
    // The index is captured by value because the handler outlives this loop's variable.
    forwarder.forward(mailboxes[call], [&received, call](AgentToolUpdate update) {
      received[call] += update.getIf<AgentToolUpdate::TextDelta>()->text;
    });
  }
  for (int line = 0; line < 100; ++line) {
    // Posting to the mailboxes in turn keeps all four calls active together.
    for (auto& mailbox : mailboxes) mailbox->post(AgentToolUpdate::textDelta("x"));
  }
  for (int call = 0; call < kCalls; ++call) {
    for (const auto& update : mailboxes[call]->closeAndTakeRest()) {
      received[call] += update.getIf<AgentToolUpdate::TextDelta>()->text;
    }
    EXPECT_EQ(received[call], std::string(100, 'x'));
  }
}

}  // namespace
}  // namespace brivel::agent
