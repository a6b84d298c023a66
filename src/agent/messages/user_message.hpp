#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What the user sent: text and media. Stored flat under the role "user". A plain value.
struct UserMessage {
  std::vector<ContentBlock> content;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// One text block holding `text`, even when it is empty; stamped now with a fresh id.
  [[nodiscard]] static UserMessage fromText(std::string text);

  /// Every field, `timestamp` and `messageId` included.
  friend bool operator==(const UserMessage& left, const UserMessage& right);
};

/// Writes "role", "content", "timestamp".
void to_json(Json& json, const UserMessage& message);
/// Requires "content" and "timestamp"; "role" is not read; the identifier is made fresh.
void from_json(const Json& json, UserMessage& message);

}  // namespace brivel::agent
