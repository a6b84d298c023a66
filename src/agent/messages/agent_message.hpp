#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent/messages/agent_message_role.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/bash_execution_message.hpp"
#include "agent/messages/branch_summary_message.hpp"
#include "agent/messages/compaction_summary_message.hpp"
#include "agent/messages/context_message.hpp"
#include "agent/messages/custom_message.hpp"
#include "agent/messages/mailbox_message.hpp"
#include "agent/messages/tool_result_message.hpp"
#include "agent/messages/user_message.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

class LLMMessage;

/// One message of a conversation as the engine keeps it: exactly one record of one of the
/// nine kinds. Every message entry of a session's tree stores one. Its JSON is the record's
/// own flat object, whose "role" names the kind; there is no case for an unknown kind.
/// A plain value; copies are independent.
class AgentMessage {
 public:
  using Storage = std::variant<UserMessage, AssistantMessage, ToolResultMessage,
                               BashExecutionMessage, CustomMessage, ContextMessage,
                               BranchSummaryMessage, CompactionSummaryMessage, MailboxMessage>;

  static AgentMessage user(UserMessage message);
  static AgentMessage assistant(AssistantMessage message);
  static AgentMessage toolResult(ToolResultMessage message);
  static AgentMessage bashExecution(BashExecutionMessage message);
  static AgentMessage custom(CustomMessage message);
  static AgentMessage context(ContextMessage message);
  static AgentMessage branchSummary(BranchSummaryMessage message);
  static AgentMessage compactionSummary(CompactionSummaryMessage message);
  static AgentMessage mailbox(MailboxMessage message);

  /// An empty user message; exists so that readers can fill a value in place.
  AgentMessage() = default;
  explicit AgentMessage(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] AgentMessageRole role() const noexcept;
  /// The carried record's time, in milliseconds since 1970.
  [[nodiscard]] int64_t timestamp() const noexcept;
  /// The carried record's identifier.
  [[nodiscard]] const std::string& messageId() const noexcept;
  /// The provider form of a user, assistant or tool-result message, carrying the same record
  /// unchanged (identifier and time included); absent for the six other kinds.
  [[nodiscard]] std::optional<LLMMessage> asLLMMessage() const;

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  [[nodiscard]] Storage& storage() noexcept { return storage_; }

  /// The record when the message is of kind T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  [[nodiscard]] T* getIf() noexcept {
    return std::get_if<T>(&storage_);
  }

  /// Same kind and equal records, identifiers included: a message read back from JSON carries
  /// a fresh identifier and so never equals the one written.
  friend bool operator==(const AgentMessage& left, const AgentMessage& right) {
    return left.storage_ == right.storage_;
  }

 private:
  Storage storage_;
};

/// Writes exactly the carried record's object; the envelope adds no key.
void to_json(Json& json, const AgentMessage& message);
/// Reads "role" (required, one of the nine texts exactly), then that kind's record from the
/// same object.
void from_json(const Json& json, AgentMessage& message);

}  // namespace brivel::agent
