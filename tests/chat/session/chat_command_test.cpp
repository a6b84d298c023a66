/*
 * Checks how commandFor turns the actions a chat row raises into the commands the session carries
 * out. A table pairs each action with the whole command expected of it, and equality decides, so a
 * lost or changed payload field fails its row. A second test checks that equality itself tells
 * apart values differing in one field or in their wrapper, without which the table would prove
 * little.
 */
#include "chat/session/chat_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/io/retry_target.hpp"

namespace brivel::chat {
namespace {

// Builds a new but equal medium on each call, so an action and its expected command can each hold
// their own and still match by value.
ChatMedia image() {
  ChatMedia media;
  media.state = ChatMediaState::remotePending("https://example.com/a.png");
  return media;
}

// The mapping is total: each action keeps its payload, drops only what the table says, and the
// unwired ones travel as pending commands.
TEST(ChatCommand, EveryActionBecomesItsCommand) {
  const ChatArtifact artifact{"a1", "Output", std::nullopt, "text", ChatArtifactStyle::text};
  const ChatMediaTarget target{MessageID("m"), ChatContentID("c")};
  // Shared by both retry rows: the message ID, "m9" or empty, does not reach the command, which
  // targets the last user turn either way.
  const auto retry =
      ChatCommand{ChatCommand::Agent{agent::AgentCommand::retry(agent::RetryTarget::lastUserTurn()),
                                     agent::CommandDelivery::enqueue}};
  // A row pairs an action with its full command; the name serves failure messages alone.
  const struct {
    const char* name;
    ChatAction action;
    ChatCommand command;
  } cases[] = {
      {"openURL",
       {ChatAction::OpenURL{"https://example.com"}},
       {ChatAction::OpenURL{"https://example.com"}}},
      {"openArtifact", {ChatAction::OpenArtifact{artifact}}, {ChatAction::OpenArtifact{artifact}}},
      {"toggle",
       {ChatAction::ToggleToolExpansion{ChatActivityID("t1")}},
       {ChatAction::ToggleToolExpansion{ChatActivityID("t1")}}},
      {"copy drops the row",
       {ChatAction::CopyText{ChatRowID("row"), "text"}},
       {ChatCommand::CopyText{"text"}}},
      {"copy of nothing",
       {ChatAction::CopyText{ChatRowID("row"), ""}},
       {ChatCommand::CopyText{""}}},
      {"retry of any message", {ChatAction::Retry{MessageID("m9")}}, retry},
      {"retry of no message", {ChatAction::Retry{MessageID("")}}, retry},
      {"openMedia",
       {ChatAction::OpenMedia{image()}},
       {ChatPendingCommand{ChatAction::OpenMedia{image()}}}},
      {"retryMedia",
       {ChatAction::RetryMedia{target}},
       {ChatPendingCommand{ChatAction::RetryMedia{target}}}},
      {"switchBranch",
       {ChatAction::SwitchBranch{BranchID("b2"), MessageID("")}},
       {ChatPendingCommand{ChatAction::SwitchBranch{BranchID("b2"), MessageID("")}}}},
      {"revealSpoiler",
       {ChatAction::RevealSpoiler{ChatRowID("row"), 3}},
       {ChatPendingCommand{ChatAction::RevealSpoiler{ChatRowID("row"), 3}}}},
      {"edit",
       {ChatAction::Edit{MessageID("m"), "new"}},
       {ChatPendingCommand{ChatAction::Edit{MessageID("m"), "new"}}}},
  };
  for (const auto& test : cases) {
    // Names the failing row, since the expectation below is the same line for all of them.
    SCOPED_TRACE(test.name);
    EXPECT_EQ(commandFor(test.action), test.command);
  }
}

TEST(ChatCommand, ActionsAndCommandsCompareByCaseAndEveryField) {
  // Copies from two rows are two actions but one command.
  const ChatAction first{ChatAction::CopyText{ChatRowID("a"), "same"}};
  const ChatAction second{ChatAction::CopyText{ChatRowID("b"), "same"}};
  EXPECT_NE(first, second);
  // Equal because the mapping keeps "same" and drops the row IDs "a" and "b", the one field in
  // which the actions differ.
  EXPECT_EQ(commandFor(first), commandFor(second));
  // The engine's toggle and the pending one are different commands.
  EXPECT_NE(ChatCommand{ChatAction::ToggleToolExpansion{ChatActivityID("x")}},
            ChatCommand{
                ChatPendingCommand{ChatPendingCommand::ToggleToolExpansion{ChatActivityID("x")}}});
  // A medium in another download state is another action.
  auto loaded = image();
  // The URL stays the same, so the state alone has to make the actions unequal.
  loaded.state = ChatMediaState::downloading("https://example.com/a.png", 0.5);
  EXPECT_NE(ChatAction{ChatAction::OpenMedia{image()}}, ChatAction{ChatAction::OpenMedia{loaded}});
}

}  // namespace
}  // namespace brivel::chat
