/*
 * Checks that std::hash for ChatAction agrees with equality: a copy hashes like its original, and
 * actions that differ in their case or in a single payload field compare unequal and hash apart.
 */
#include "chat/session/chat_action.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace brivel::chat {
namespace {

TEST(ChatAction, HashFollowsTheCaseAndEveryPayloadField) {
  ChatMedia pending;
  pending.state = ChatMediaState::remotePending("https://example.com/a.png");
  // Starts as a copy, so the two media differ in nothing but their state.
  auto loading = pending;
  loading.state = ChatMediaState::downloading("https://example.com/a.png", 0.5);
  // The order matters: the last check reads the SwitchBranch entry by its index, 6, so an entry
  // added above it shifts that index.
  const std::vector<ChatAction> actions = {
      {ChatAction::OpenURL{"https://example.com"}},
      {ChatAction::OpenMedia{pending}},
      {ChatAction::OpenMedia{loading}},
      {ChatAction::OpenArtifact{{"tool-1", "bash", std::nullopt, "out", ChatArtifactStyle::text}}},
      {ChatAction::RetryMedia{{MessageID("m"), ChatContentID("p")}}},
      {ChatAction::ToggleToolExpansion{ChatActivityID("t")}},
      {ChatAction::SwitchBranch{BranchID("b"), MessageID()}},
      {ChatAction::SwitchBranch{BranchID("b"), MessageID("m")}},
      {ChatAction::CopyText{ChatRowID("a"), "same"}},
      {ChatAction::CopyText{ChatRowID("b"), "same"}},
      {ChatAction::RevealSpoiler{ChatRowID("a"), 1}},
      {ChatAction::Retry{MessageID("m")}},
      {ChatAction::Edit{MessageID("m"), "new"}},
  };
  const std::hash<ChatAction> hash;
  for (std::size_t left = 0; left < actions.size(); ++left) {
    const ChatAction copy = actions[left];
    EXPECT_EQ(hash(copy), hash(actions[left]));
    // Starting past `left` takes each pair once: 13 actions make 78 pairs.
    for (std::size_t right = left + 1; right < actions.size(); ++right) {
      EXPECT_NE(actions[left], actions[right]);
      // A hash may collide by contract, but this fixed list must not; the message gives both
      // indices.
      EXPECT_NE(hash(actions[left]), hash(actions[right])) << left << " and " << right;
    }
  }
  // A switch with an empty `around` is a whole action, equal to another one like it.
  EXPECT_EQ(hash(ChatAction{ChatAction::SwitchBranch{BranchID("b"), MessageID()}}),
            hash(actions[6]));
}

}  // namespace
}  // namespace brivel::chat
