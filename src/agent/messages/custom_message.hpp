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

/// A message of a named custom type that an extension adds to the conversation. Stored flat
/// under the role "custom". A plain value.
struct CustomMessage {
  std::string customType;
  std::vector<ContentBlock> content;
  /// Shown in the transcript.
  bool display = true;
  std::optional<JSONValue> details;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// The message whose content is one text block holding `content`, even when it is empty.
  [[nodiscard]] static CustomMessage fromText(std::string customType, std::string content,
                                              bool display, std::optional<JSONValue> details,
                                              int64_t timestamp,
                                              std::string messageId = newMessageId());

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const CustomMessage& left, const CustomMessage& right);
};

/// Writes "role", "customType", "content", "display", "details" (when present), "timestamp".
void to_json(Json& json, const CustomMessage& message);
/// Requires "customType", "content" and "timestamp"; "display" defaults to true.
void from_json(const Json& json, CustomMessage& message);

}  // namespace brivel::agent
