/*
 * Turns a branch into the plan of a compaction without calling a model. The latest earlier
 * compaction sets where the range starts and supplies the previous summary; the cut search then
 * divides that range into history, the beginning of a split turn, and the kept rest. Messages are
 * collected from the first two parts, and the file lists are built last because they draw on those
 * messages as well as on the earlier compaction's details.
 */
#include "agent/compaction/prepare_compaction.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "agent/compaction/cut_point.hpp"
#include "agent/compaction/file_operation_collector.hpp"
#include "agent/compaction/token_estimation.hpp"
#include "agent/session/session_context_builder.hpp"

namespace brivel::agent {

namespace {

// A compaction entry's summary reaches the new summary as the previous summary, not as a
// message of the summarised history.
std::vector<AgentMessage> messagesForCompaction(const std::vector<SessionEntry>& entries,
                                                int64_t begin, int64_t end) {
  std::vector<AgentMessage> messages;
  for (int64_t index = begin; index < end; ++index) {
    const auto& entry = entries[static_cast<std::size_t>(index)];
    if (entry.getIf<CompactionEntry>() != nullptr) continue;
    if (auto message = agentMessageFromEntryForContext(entry))
      messages.push_back(std::move(*message));
  }
  return messages;
}

// The size of everything the model sees of the branch, measured over the entries where they
// lie: a copy of every message of a long branch would cost more than the estimate itself.
int64_t branchContextTokens(const std::vector<SessionEntry>& pathEntries) {
  std::vector<const SessionEntry*> branch;
  branch.reserve(pathEntries.size());
  for (const auto& entry : pathEntries) branch.push_back(&entry);
  const auto contextEntries = sessionContextEntries(branch);
  std::deque<AgentMessage> madeFromEntries;  // stays put while `messages` points into it
  std::vector<const AgentMessage*> messages;
  messages.reserve(contextEntries.size());
  for (const auto* entry : contextEntries) {
    // Stored messages are only pointed at. Other entries may still yield a message for the
    // context, which is made here and needs storage that outlives the loop.
    if (const auto* message = entry->getIf<MessageEntry>()) {
      messages.push_back(&message->message);
    } else if (auto made = agentMessageFromEntryForContext(*entry)) {
      messages.push_back(&madeFromEntries.emplace_back(std::move(*made)));
    }
  }
  return estimateHeldContextTokens(messages).tokens;
}

}  // namespace

std::optional<CompactionPreparation> prepareCompaction(const std::vector<SessionEntry>& pathEntries,
                                                       const CompactionSettings& settings) {
  // Past this check the last entry is not a compaction, so the range chosen below holds at least
  // one entry and the cut index can be used without a bounds check.
  if (pathEntries.empty() || pathEntries.back().getIf<CompactionEntry>() != nullptr) {
    return std::nullopt;
  }
  const auto entryCount = static_cast<int64_t>(pathEntries.size());

  const CompactionEntry* previous = nullptr;
  int64_t previousIndex = -1;
  // Searches from the newest entry so that the latest compaction wins. The index has a meaning
  // only when one was found.
  for (int64_t index = entryCount - 1; index >= 0 && previous == nullptr; --index) {
    previous = pathEntries[static_cast<std::size_t>(index)].getIf<CompactionEntry>();
    previousIndex = index;
  }

  CompactionPreparation preparation;
  preparation.settings = settings;
  int64_t rangeStart = 0;
  if (previous != nullptr) {
    preparation.previousSummary = previous->summary;
    rangeStart = previousIndex + 1;
    // What the earlier compaction kept verbatim was not replaced by its summary, so it enters this
    // range again. With that compaction at index 5 and its first kept entry at 3, the range starts
    // at 3, and the compaction entry itself is skipped when messages are collected. If the id is
    // not found, the range starts at 6.
    for (int64_t index = 0; index < entryCount; ++index) {
      if (pathEntries[static_cast<std::size_t>(index)].id() == previous->firstKeptEntryId) {
        rangeStart = index;
        break;
      }
    }
  }

  preparation.tokensBefore = branchContextTokens(pathEntries);

  const auto cut = findCutPoint(pathEntries, rangeStart, entryCount,
                                static_cast<int64_t>(settings.keepRecentTokens));
  preparation.firstKeptEntryId =
      pathEntries[static_cast<std::size_t>(cut.firstKeptEntryIndex)].id();
  preparation.isSplitTurn = cut.isSplitTurn;
  // At a split turn the history ends where that turn began, so that the prefix is not summarised
  // twice. With the turn starting at 4 and the first kept entry at 7, the history stops before 4
  // and the prefix is 4 to 6.
  const int64_t historyEnd = cut.isSplitTurn ? cut.turnStartIndex : cut.firstKeptEntryIndex;
  preparation.messagesToSummarize = messagesForCompaction(pathEntries, rangeStart, historyEnd);
  if (cut.isSplitTurn) {
    preparation.turnPrefixMessages =
        messagesForCompaction(pathEntries, cut.turnStartIndex, cut.firstKeptEntryIndex);
  }

  FileOperationCollector files;
  // Messages before the range are not scanned again, so their paths survive only through these
  // details. The details of a compaction marked as coming from a hook are left out.
  if (previous != nullptr && !previous->fromHook.value_or(false)) {
    files.addSummaryDetails(previous->details);
  }
  for (const auto& message : preparation.messagesToSummarize) files.addToolCalls(message);
  for (const auto& message : preparation.turnPrefixMessages) files.addToolCalls(message);
  preparation.fileOps = files.lists();
  return preparation;
}

}  // namespace brivel::agent
