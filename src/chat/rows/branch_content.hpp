#pragma once

#include <optional>
#include <vector>

#include "chat/model/branch_id.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// What a branch control row shows, copied from the timeline's fork; the view draws its own
/// label from it. An immutable value.
struct BranchContent {
  /// Absent for a fork at the conversation's start.
  std::optional<MessageID> baseMessageID;
  BranchID activeBranchID;
  /// The sibling branches in the fork's order.
  std::vector<BranchID> branchIDs;

  bool operator==(const BranchContent&) const = default;
};

}  // namespace brivel::chat
