#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Content that the harness adds to a conversation as context; the model is given it as user
/// content. Stored flat under the role "context". A plain value.
struct ContextMessage {
  std::vector<ContentBlock> content;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// One text block holding `text`, even when it is empty; stamped now with a fresh id.
  [[nodiscard]] static ContextMessage fromText(std::string text);

  /// Every field, `timestamp` and `messageId` included.
  friend bool operator==(const ContextMessage& left, const ContextMessage& right);
};

/// Writes "role", "content", "timestamp".
void to_json(Json& json, const ContextMessage& message);
/// Requires "content" and "timestamp"; "role" is not read; the identifier is made fresh.
void from_json(const Json& json, ContextMessage& message);

}  // namespace brivel::agent
