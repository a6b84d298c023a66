#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/compaction/file_operations.hpp"
#include "agent/config/compaction_settings.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// What a compaction of a branch is to summarise and keep, decided before any model call.
/// A plain value; not stored.
struct CompactionPreparation {
  /// The first entry that stays verbatim after the compaction.
  std::string firstKeptEntryId;
  /// The history the summary replaces, oldest first.
  std::vector<AgentMessage> messagesToSummarize{};
  /// At a split turn, the turn's messages before the first kept entry; otherwise empty.
  std::vector<AgentMessage> turnPrefixMessages{};
  bool isSplitTurn = false;
  /// The estimated size of the context the model sees before the compaction.
  int64_t tokensBefore = 0;
  /// The summary of the compaction before this one on the branch.
  std::optional<std::string> previousSummary{};
  /// The files the summarised part read and changed, carried over from the previous compaction.
  FileOperations fileOps{};
  CompactionSettings settings{};
};

}  // namespace brivel::agent
