#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/mailbox_content.hpp"
#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A delivery from a background job, a trigger or an outside source, kept in the
/// conversation. Stored flat under the role "mailbox". A plain value.
struct MailboxMessage {
  MailboxContent::Kind kind;
  std::vector<ContentBlock> body;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// The message whose body is one text block holding `body`, even when it is empty.
  [[nodiscard]] static MailboxMessage fromText(MailboxContent::Kind kind, std::string body,
                                               int64_t timestamp = nowMs(),
                                               std::string messageId = newMessageId());

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const MailboxMessage& left, const MailboxMessage& right);
};

/// Writes "role", "kind" (case-keyed), "body", "timestamp".
void to_json(Json& json, const MailboxMessage& message);
/// Requires "kind", "body" and "timestamp".
void from_json(const Json& json, MailboxMessage& message);

}  // namespace brivel::agent
