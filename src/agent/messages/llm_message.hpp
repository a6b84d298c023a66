#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "agent/messages/agent_message_role.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/tool_result_message.hpp"
#include "agent/messages/user_message.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

class AgentMessage;

/// A message in the reduced form that model providers are given: what the user sent, the
/// model's own earlier replies, and tool results. Adds nothing to the record it carries; its
/// JSON is the record's own object, the same one the AgentMessage envelope writes.
/// A plain value. The record is immutable and shared between copies: every request carries the
/// whole conversation, and copying each record per request would make a step cost more as the
/// session grows.
class LLMMessage {
 public:
  using Storage = std::variant<UserMessage, AssistantMessage, ToolResultMessage>;

  static LLMMessage user(UserMessage message);
  static LLMMessage assistant(AssistantMessage message);
  static LLMMessage toolResult(ToolResultMessage message);

  /// An empty user message; exists so that readers can fill a value in place.
  LLMMessage();
  explicit LLMMessage(Storage storage)
      : storage_(std::make_shared<const Storage>(std::move(storage))) {}
  // Copies only, no moves: a moved-from message would hold no record, and a copy costs no more
  // than a shared count.
  LLMMessage(const LLMMessage&) = default;
  LLMMessage& operator=(const LLMMessage&) = default;
  ~LLMMessage() = default;

  [[nodiscard]] AgentMessageRole role() const noexcept;
  /// The carried record's time, in milliseconds since 1970.
  [[nodiscard]] int64_t timestamp() const noexcept;
  /// The envelope of the same kind holding a copy of the record; undoes asLLMMessage.
  [[nodiscard]] AgentMessage asAgentMessage() const;

  [[nodiscard]] const Storage& storage() const noexcept { return *storage_; }

  /// The record when the message is of kind T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(storage_.get());
  }

  /// Same kind and equal records, identifiers included.
  friend bool operator==(const LLMMessage& left, const LLMMessage& right) {
    return left.storage_ == right.storage_ || *left.storage_ == *right.storage_;
  }

 private:
  // Never null.
  std::shared_ptr<const Storage> storage_;
};

/// Writes exactly the carried record's object.
void to_json(Json& json, const LLMMessage& message);
/// Reads "role" like the envelope does; a role of the six other kinds is corrupt data at
/// "role", described as "Role <role> is not a valid LLMMessage role".
void from_json(const Json& json, LLMMessage& message);

}  // namespace brivel::agent
