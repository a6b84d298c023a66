#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/assistant_content_block.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/message_identity.hpp"
#include "agent/messages/stop_reason.hpp"
#include "agent/messages/usage.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One reply of a model: its content blocks in the order the model produced them, the
/// provider and model that gave it, its usage and why it stopped. Stored flat under the role
/// "assistant". No invariant is enforced. A plain value; copies are independent.
struct AssistantMessage {
  std::vector<AssistantContentBlock> content;
  /// The kind of provider interface that produced the reply ("anthropic-messages", ...).
  std::string api;
  /// The provider's identifier.
  std::string provider;
  /// The model that was asked.
  std::string model;
  /// The model the provider reported in its reply.
  std::optional<std::string> responseModel;
  /// The provider's identifier of the reply.
  std::optional<std::string> responseId;
  /// The agent turn the reply belongs to; absent unless a caller sets it.
  std::optional<std::string> turnId;
  /// Free-form values carried with the reply; nothing here interprets them.
  std::optional<std::vector<JSONValue>> diagnostics;
  Usage usage;
  StopReason stopReason = StopReason::stop;
  /// The error text of a reply that failed.
  std::optional<std::string> errorMessage;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const AssistantMessage& left, const AssistantMessage& right);
};

/// Writes "role" "assistant" first, then the fields in declaration order, `messageId` never.
void to_json(Json& json, const AssistantMessage& message);
/// Requires "content", "api", "provider", "model" and "timestamp"; "usage" defaults to zero
/// and "stopReason" to `stop`. "role" is not read; the identifier is made fresh.
void from_json(const Json& json, AssistantMessage& message);

}  // namespace brivel::agent
