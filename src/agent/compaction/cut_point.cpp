/*
 * Chooses where a branch is cut by walking it from the newest entry backwards, adding up message
 * estimates until the tokens to keep are reached. One classification of entries serves both
 * searches: it tells where a kept part may begin and where a turn begins. The cut is settled first
 * and its turn is then sought backwards from it, so that a cut inside a turn is reported together
 * with that turn's start.
 */
#include "agent/compaction/cut_point.hpp"

#include <algorithm>
#include <cstddef>

#include "agent/compaction/token_estimation.hpp"

namespace brivel::agent {

namespace {

struct CutEntryClass {
  bool isValidCutPoint = false;
  bool isTurnStart = false;
};

// An entry that starts a turn is also a valid cut point, but not the other way round: the kept
// part may begin at an assistant message, which still belongs to a turn begun earlier.
CutEntryClass classifyCutEntry(const SessionEntry& entry) {
  if (const auto* message = entry.getIf<MessageEntry>()) {
    switch (message->message.role()) {
      case AgentMessageRole::user:
      case AgentMessageRole::bashExecution:
        return {true, true};
      case AgentMessageRole::assistant:
      case AgentMessageRole::custom:
      case AgentMessageRole::context:
      case AgentMessageRole::branchSummary:
      case AgentMessageRole::compactionSummary:
        return {true, false};
      case AgentMessageRole::toolResult:
      case AgentMessageRole::mailbox:
        return {false, false};
    }
    return {false, false};
  }
  if (entry.getIf<BranchSummaryEntry>() != nullptr ||
      entry.getIf<CustomMessageEntry>() != nullptr) {
    return {true, true};
  }
  return {false, false};
}

const SessionEntry& entryAt(const std::vector<SessionEntry>& entries, int64_t index) {
  return entries[static_cast<std::size_t>(index)];
}

}  // namespace

int64_t findTurnStartIndex(const std::vector<SessionEntry>& entries, int64_t entryIndex,
                           int64_t startIndex) {
  for (int64_t index = entryIndex; index >= startIndex; --index) {
    if (classifyCutEntry(entryAt(entries, index)).isTurnStart) return index;
  }
  return -1;
}

CutPointResult findCutPoint(const std::vector<SessionEntry>& entries, int64_t startIndex,
                            int64_t endIndex, int64_t keepRecentTokens) {
  std::vector<int64_t> validCutPoints;
  for (int64_t index = startIndex; index < endIndex; ++index) {
    if (classifyCutEntry(entryAt(entries, index)).isValidCutPoint) validCutPoints.push_back(index);
  }
  if (validCutPoints.empty()) return {startIndex, -1, false};

  // This first valid point stands when the range holds fewer tokens than asked for, or when no
  // valid point follows the entry that reaches the limit.
  int64_t cut = validCutPoints.front();
  int64_t keptTokens = 0;
  // With estimates 10 (user), 40 (assistant), 50 (tool result) and 20 (assistant) and 60 to keep,
  // the sum reaches 70 at index 2. A tool result cannot open the kept part, so the cut moves on to
  // 3, and 0 is reported as the turn's start.
  for (int64_t index = endIndex - 1; index >= startIndex; --index) {
    const auto* message = entryAt(entries, index).getIf<MessageEntry>();
    if (message == nullptr) continue;
    keptTokens += estimateTokens(message->message);
    if (keptTokens < keepRecentTokens) continue;
    const auto next = std::lower_bound(validCutPoints.begin(), validCutPoints.end(), index);
    if (next != validCutPoints.end()) cut = *next;
    break;
  }

  // A message or compaction entry ends the move, so the kept part gains no further message entry
  // here.
  while (cut > startIndex) {
    const auto& before = entryAt(entries, cut - 1);
    if (before.getIf<MessageEntry>() != nullptr || before.getIf<CompactionEntry>() != nullptr)
      break;
    --cut;
  }

  // A user message at the cut begins its own turn, so nothing is split.
  const auto* first = entryAt(entries, cut).getIf<MessageEntry>();
  if (first != nullptr && first->message.role() == AgentMessageRole::user) return {cut, -1, false};
  const int64_t turnStart = findTurnStartIndex(entries, cut, startIndex);
  return {cut, turnStart, turnStart != -1};
}

}  // namespace brivel::agent
