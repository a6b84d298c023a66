#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The result of one tool call that the model asked for, answering the call by its id.
/// Stored flat under the role "toolResult". Nothing checks that the call exists. A plain value.
struct ToolResultMessage {
  /// The `id` of the tool call this result answers.
  std::string toolCallId;
  std::string toolName;
  /// What the tool returned for the model.
  std::vector<ContentBlock> content;
  /// Structured details kept beside the content. A held JSON null is written as null and so
  /// reads back as absent.
  std::optional<JSONValue> details;
  /// The tool failed and `content` describes the failure.
  bool isError = false;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const ToolResultMessage& left, const ToolResultMessage& right);
};

/// Writes "role", "toolCallId", "toolName", "content", "details" (when present), "isError",
/// "timestamp".
void to_json(Json& json, const ToolResultMessage& message);
/// Requires "toolCallId", "toolName", "content" and "timestamp"; "isError" defaults to false.
/// "role" is not read; the identifier is made fresh.
void from_json(const Json& json, ToolResultMessage& message);

}  // namespace brivel::agent
