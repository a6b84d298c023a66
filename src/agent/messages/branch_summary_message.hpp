#pragma once

#include <cstdint>
#include <string>

#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The summary of a branch of the session's tree, standing for that branch in the
/// conversation. Stored flat under the role "branchSummary". A plain value.
struct BranchSummaryMessage {
  std::string summary;
  /// The entry of the session's tree the summary was made from.
  std::string fromId;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const BranchSummaryMessage& left, const BranchSummaryMessage& right);
};

/// Writes "role", "summary", "fromId", "timestamp".
void to_json(Json& json, const BranchSummaryMessage& message);
/// Requires "summary", "fromId" and "timestamp".
void from_json(const Json& json, BranchSummaryMessage& message);

}  // namespace brivel::agent
