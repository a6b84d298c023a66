/*
 * Wraps nine record types in one message value and answers questions common to them all. The role
 * is not stored beside the record: it follows from which variant alternative is held, through a
 * table in the same order. In JSON a message is the record's own object with no wrapper around it;
 * reading looks at "role" first and then decodes that same object as the matching record. A
 * record's writer must therefore put its role into the object for the message to be readable
 * again.
 */
#include "agent/messages/agent_message.hpp"

#include <iterator>
#include <utility>

#include "agent/messages/llm_message.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

// In this and the factories below, the record's type alone picks the alternative, and with it the
// role that role() reports.
AgentMessage AgentMessage::user(UserMessage message) { return AgentMessage(std::move(message)); }

AgentMessage AgentMessage::assistant(AssistantMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::toolResult(ToolResultMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::bashExecution(BashExecutionMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::custom(CustomMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::context(ContextMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::branchSummary(BranchSummaryMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::compactionSummary(CompactionSummaryMessage message) {
  return AgentMessage(std::move(message));
}

AgentMessage AgentMessage::mailbox(MailboxMessage message) {
  return AgentMessage(std::move(message));
}

namespace {

// The variant's alternatives stand in the order of the roles.
constexpr AgentMessageRole kRoleByIndex[] = {
    AgentMessageRole::user,          AgentMessageRole::assistant,
    AgentMessageRole::toolResult,    AgentMessageRole::bashExecution,
    AgentMessageRole::custom,        AgentMessageRole::context,
    AgentMessageRole::branchSummary, AgentMessageRole::compactionSummary,
    AgentMessageRole::mailbox,
};
// Checks the count only. Two alternatives swapped in the variant would still compile and report
// each other's roles, so the order has to be kept by hand.
static_assert(std::size(kRoleByIndex) == std::variant_size_v<AgentMessage::Storage>);

}  // namespace

// A tool result is the third alternative, so index 2 gives AgentMessageRole::toolResult.
AgentMessageRole AgentMessage::role() const noexcept { return kRoleByIndex[storage_.index()]; }

// The lambda is compiled for every alternative, and std::visit needs one return type, so each
// record must have a timestamp of the same type.
int64_t AgentMessage::timestamp() const noexcept {
  return std::visit([](const auto& record) { return record.timestamp; }, storage_);
}

// The explicit return type matters: without it the lambda would return a copy, and this function a
// reference to a dead temporary. The reference is valid as long as the message keeps its record.
const std::string& AgentMessage::messageId() const noexcept {
  return std::visit([](const auto& record) -> const std::string& { return record.messageId; },
                    storage_);
}

// Three of the nine roles map directly to a model message. The other six give nothing, so a caller
// that wants them in a request must convert them some other way.
std::optional<LLMMessage> AgentMessage::asLLMMessage() const {
  if (const auto* user = getIf<UserMessage>()) return LLMMessage::user(*user);
  if (const auto* assistant = getIf<AssistantMessage>()) return LLMMessage::assistant(*assistant);
  if (const auto* result = getIf<ToolResultMessage>()) return LLMMessage::toolResult(*result);
  return std::nullopt;
}

void to_json(Json& json, const AgentMessage& message) {
  std::visit([&json](const auto& record) { to_json(json, record); }, message.storage());
}

// The record is fully decoded before message is assigned, so if decoding throws, message keeps its
// earlier value.
void from_json(const Json& json, AgentMessage& message) {
  platform::requireObject(json);
  // Each case must pair a role with its own record type and factory, since the compiler does not
  // check that they match. A new role needs a case here as well as an entry in kRoleByIndex.
  switch (platform::required<AgentMessageRole>(json, "role")) {
    case AgentMessageRole::user:
      message = AgentMessage::user(platform::decode<UserMessage>(json));
      return;
    case AgentMessageRole::assistant:
      message = AgentMessage::assistant(platform::decode<AssistantMessage>(json));
      return;
    case AgentMessageRole::toolResult:
      message = AgentMessage::toolResult(platform::decode<ToolResultMessage>(json));
      return;
    case AgentMessageRole::bashExecution:
      message = AgentMessage::bashExecution(platform::decode<BashExecutionMessage>(json));
      return;
    case AgentMessageRole::custom:
      message = AgentMessage::custom(platform::decode<CustomMessage>(json));
      return;
    case AgentMessageRole::context:
      message = AgentMessage::context(platform::decode<ContextMessage>(json));
      return;
    case AgentMessageRole::branchSummary:
      message = AgentMessage::branchSummary(platform::decode<BranchSummaryMessage>(json));
      return;
    case AgentMessageRole::compactionSummary:
      message = AgentMessage::compactionSummary(platform::decode<CompactionSummaryMessage>(json));
      return;
    case AgentMessageRole::mailbox:
      message = AgentMessage::mailbox(platform::decode<MailboxMessage>(json));
      return;
  }
}

}  // namespace brivel::agent
