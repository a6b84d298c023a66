#pragma once

#include <string>
#include <variant>

#include "agent/io/agent_command.hpp"
#include "agent/io/command_delivery.hpp"
#include "chat/session/chat_action.hpp"

namespace brivel::chat {

/// A command the transcript recognises but does not carry out yet; the controller logs all but
/// the media retry.
struct ChatPendingCommand {
  struct ToggleToolExpansion {
    ChatActivityID activityID;
    bool operator==(const ToggleToolExpansion&) const = default;
  };
  std::variant<ChatAction::SwitchBranch, ToggleToolExpansion, ChatAction::RevealSpoiler,
               ChatAction::OpenMedia, ChatAction::RetryMedia, ChatAction::Edit>
      value;
  bool operator==(const ChatPendingCommand&) const = default;
};

/// What an action becomes, by who carries it out: the host (a link, an artifact, the
/// clipboard), the render engine (a tool card's expansion), the agent, or the pending path.
struct ChatCommand {
  struct CopyText {
    std::string text;
    bool operator==(const CopyText&) const = default;
  };
  struct Agent {
    agent::AgentCommand command;
    agent::CommandDelivery delivery = agent::CommandDelivery::enqueue;
    bool operator==(const Agent&) const = default;
  };
  std::variant<ChatAction::OpenURL, ChatAction::OpenArtifact, CopyText,
               ChatAction::ToggleToolExpansion, Agent, ChatPendingCommand>
      value;
  bool operator==(const ChatCommand&) const = default;
};

/// The total mapping from what the user did to what it means; no state, any thread.
[[nodiscard]] ChatCommand commandFor(const ChatAction& action);

}  // namespace brivel::chat
