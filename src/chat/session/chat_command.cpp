#include "chat/session/chat_command.hpp"

#include "agent/io/retry_target.hpp"

namespace brivel::chat {

namespace {

struct Route {
  ChatCommand operator()(const ChatAction::OpenURL& open) const { return {open}; }
  ChatCommand operator()(const ChatAction::OpenArtifact& open) const { return {open}; }
  ChatCommand operator()(const ChatAction::ToggleToolExpansion& toggle) const { return {toggle}; }
  ChatCommand operator()(const ChatAction::CopyText& copy) const {
    return {ChatCommand::CopyText{copy.text}};
  }
  // Whichever message is named, the agent runs its last user turn again; with `enqueue` it
  // refuses while a turn runs instead of interrupting it.
  ChatCommand operator()(const ChatAction::Retry&) const {
    return {ChatCommand::Agent{agent::AgentCommand::retry(agent::RetryTarget::lastUserTurn()),
                               agent::CommandDelivery::enqueue}};
  }
  template <class Pending>
  ChatCommand operator()(const Pending& pending) const {
    return {ChatPendingCommand{pending}};
  }
};

}  // namespace

ChatCommand commandFor(const ChatAction& action) { return std::visit(Route{}, action.value); }

}  // namespace brivel::chat
