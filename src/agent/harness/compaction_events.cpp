/*
 * Builds the public events that mark the start and the completion of a compaction. Both derive
 * their ids from the first kept entry, so the two events of one compaction can be matched without
 * any stored state.
 */
#include "agent/harness/compaction_events.hpp"

#include <algorithm>
#include <iterator>

namespace brivel::agent {
namespace {

CompactID compactionIdFor(const std::string& firstKeptEntryId) {
  return CompactID("compact:" + firstKeptEntryId);
}

// Built on the compaction id: for the first kept entry "e3" it is "compact:e3:llm".
LLMCallID compactionCallIdFor(const CompactID& id) { return LLMCallID(id.rawValue + ":llm"); }

// The entry just before `firstKept`; the last entry when `firstKept` is missing or first.
std::optional<std::string> entryBeforeFirstKept(const std::vector<SessionEntry>& entries,
                                                const std::string& firstKept) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const SessionEntry& entry) {
    return entry.id() == firstKept;
  });
  // With entries a, b, c, d and c kept first, this gives b. If a is kept first there is nothing
  // before it, so the result is d.
  if (found != entries.end() && found != entries.begin()) return std::prev(found)->id();
  if (entries.empty()) return std::nullopt;
  return entries.back().id();
}

}  // namespace

AgentEvent compactStartedEvent(const std::string& firstKeptEntryId,
                               const std::vector<SessionEntry>& branchEntries,
                               const std::optional<std::string>& custom) {
  auto id = compactionIdFor(firstKeptEntryId);
  auto callId = compactionCallIdFor(id);
  const auto& from = branchEntries.empty() ? firstKeptEntryId : branchEntries.front().id();
  // The fallback applies to an empty branch, where both ends of the range become the first kept
  // id.
  const auto to = entryBeforeFirstKept(branchEntries, firstKeptEntryId).value_or(firstKeptEntryId);
  return AgentEvent::compactStarted(CompactStarted{
      std::move(id), std::move(callId), EventRange{AgentEventID(from), AgentEventID(to)},
      custom ? CompactReason::manual : CompactReason::automatic});
}

AgentEvent compactCompletedEvent(const CompactionEntry& entry) {
  auto id = compactionIdFor(entry.firstKeptEntryId);
  auto callId = compactionCallIdFor(id);
  // An entry without a parent gets a range that starts and ends at its first kept entry.
  EventRange range{AgentEventID(entry.parentId.value_or(entry.firstKeptEntryId)),
                   AgentEventID(entry.firstKeptEntryId)};
  return AgentEvent::compactCompleted(
      CompactCompleted{std::move(id), std::move(callId), std::move(range), entry.summary});
}

}  // namespace brivel::agent
