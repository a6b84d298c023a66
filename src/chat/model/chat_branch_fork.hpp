#pragma once

#include <optional>
#include <vector>

#include "chat/model/branch_id.hpp"
#include "chat/model/chat_hasher.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// A point at which the conversation's history continues along more than one branch.
struct ChatBranchFork {
  /// The message after which the branches part; absent for a fork at the root.
  std::optional<MessageID> baseMessageID;
  /// The branch the timeline shows.
  BranchID activeBranchID;
  /// Every branch at this point, in the order the branch control offers them.
  std::vector<BranchID> branchIDs;

  bool operator==(const ChatBranchFork&) const = default;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatBranchFork> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatBranchFork& fork) const {
    return brivel::chat::ChatHasher()
        .combine(fork.baseMessageID)
        .combine(fork.activeBranchID)
        .combine(fork.branchIDs)
        .finish();
  }
};
