/*
 * Wraps one of three message records in shared, immutable storage and converts it to and from JSON
 * and the wider AgentMessage envelope. Writing and the simple queries visit the stored record, so
 * they add no data of their own. Reading goes the other way: the role is decoded first, picks the
 * record type, and the same object is then decoded again as that record.
 */
#include "agent/messages/llm_message.hpp"

#include <string>
#include <utility>

#include "agent/messages/agent_message.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

// A default Storage holds its first alternative, so UserMessage must stay first in the variant.
LLMMessage::LLMMessage() : LLMMessage(Storage()) {}

LLMMessage LLMMessage::user(UserMessage message) { return LLMMessage(std::move(message)); }

LLMMessage LLMMessage::assistant(AssistantMessage message) {
  return LLMMessage(std::move(message));
}

LLMMessage LLMMessage::toolResult(ToolResultMessage message) {
  return LLMMessage(std::move(message));
}

AgentMessageRole LLMMessage::role() const noexcept {
  if (getIf<AssistantMessage>() != nullptr) return AgentMessageRole::assistant;
  if (getIf<ToolResultMessage>() != nullptr) return AgentMessageRole::toolResult;
  // Storage has three alternatives, so what is neither of the two above is a user message.
  return AgentMessageRole::user;
}

int64_t LLMMessage::timestamp() const noexcept {
  // This compiles only while all the records have a timestamp of the same type.
  return std::visit([](const auto& record) { return record.timestamp; }, *storage_);
}

AgentMessage LLMMessage::asAgentMessage() const {
  return std::visit([](const auto& record) { return AgentMessage(AgentMessage::Storage(record)); },
                    *storage_);
}

void to_json(Json& json, const LLMMessage& message) {
  std::visit([&json](const auto& record) { to_json(json, record); }, message.storage());
}

void from_json(const Json& json, LLMMessage& message) {
  platform::requireObject(json);
  const auto role = platform::required<AgentMessageRole>(json, "role");
  switch (role) {
    case AgentMessageRole::user:
      // The record is decoded before the assignment, so a failure leaves the message as it was.
      message = LLMMessage::user(platform::decode<UserMessage>(json));
      return;
    case AgentMessageRole::assistant:
      message = LLMMessage::assistant(platform::decode<AssistantMessage>(json));
      return;
    case AgentMessageRole::toolResult:
      message = LLMMessage::toolResult(platform::decode<ToolResultMessage>(json));
      return;
    // These are listed instead of using a default, so the compiler can warn when a new role is not
    // handled here.
    case AgentMessageRole::bashExecution:
    case AgentMessageRole::custom:
    case AgentMessageRole::context:
    case AgentMessageRole::branchSummary:
    case AgentMessageRole::compactionSummary:
    case AgentMessageRole::mailbox:
      break;
  }
  throw platform::JsonDecodingError::dataCorrupted("Role " + std::string(toString(role)) +
                                                   " is not a valid LLMMessage role")
      .within("role");
}

}  // namespace brivel::agent
