#pragma once

#include <cstdint>
#include <string>

#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The summary that stands for compacted history in the conversation. Stored flat under the
/// role "compactionSummary". A plain value.
struct CompactionSummaryMessage {
  std::string summary;
  /// The token count of the context before compaction.
  int64_t tokensBefore = 0;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const CompactionSummaryMessage& left,
                         const CompactionSummaryMessage& right);
};

/// Writes "role", "summary", "tokensBefore", "timestamp".
void to_json(Json& json, const CompactionSummaryMessage& message);
/// Requires "summary", "tokensBefore" and "timestamp".
void from_json(const Json& json, CompactionSummaryMessage& message);

}  // namespace brivel::agent
