#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// Stores a session's durable events as a tree of entries and pages its branches back. The
/// harness holds one per session. Calls block until done and may fail with the
/// implementation's errors; implementations say which threads may call them.
class AgentEventLog {
 public:
  virtual ~AgentEventLog() = default;

  /// Stores the event under `parentId`, or under the current leaf when none is given, and
  /// makes the new entry the current leaf. Returns the entry as stored. Takes the event by
  /// value: a prompt with images can be megabytes, and the entry can keep the caller's copy.
  virtual AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) = 0;
  /// Stores `events` in order as appends under the current leaf would, each entry the parent
  /// of the next, and returns the entries as stored. The log may write them together, so that
  /// a step's several events cost one write; what a failure leaves stored is the log's to say
  /// (this default, one append each, keeps those before the one that failed).
  virtual std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) {
    std::vector<AgentEventEntry> entries;
    entries.reserve(events.size());
    for (auto& event : events) entries.push_back(append(std::move(event), std::nullopt));
    return entries;
  }
  /// The newest `count` entries of the branch that ends at `branch`, the tip included, oldest
  /// first; empty when `count` is below 1.
  [[nodiscard]] virtual std::vector<AgentEventEntry> loadLatestDurables(const AgentEventID& branch,
                                                                        int64_t count) = 0;
  /// The `count` entries before `id` on its branch, oldest first, `id` itself excluded.
  [[nodiscard]] virtual std::vector<AgentEventEntry> loadDurablesBefore(const AgentEventID& id,
                                                                        int64_t count) = 0;
  /// The oldest `count` entries of the branch that ends at `branch`, oldest first, `branch`
  /// itself the last one a read can give: the top of a transcript read from its start. Empty
  /// when `count` is below 1. This default reads the whole branch.
  [[nodiscard]] virtual std::vector<AgentEventEntry> loadEarliestDurables(
      const AgentEventID& branch, int64_t count);
  /// The `count` entries after `id` on the branch that ends at `branch`, oldest first, `id`
  /// excluded and `branch` the last one a read can give; empty when `id` is not on that branch.
  /// This default reads the whole branch.
  [[nodiscard]] virtual std::vector<AgentEventEntry> loadDurablesAfter(const AgentEventID& id,
                                                                       const AgentEventID& branch,
                                                                       int64_t count);
  [[nodiscard]] virtual std::optional<AgentEventID> currentLeaf() = 0;
  /// A present id must name a stored entry, else nothing changes; an absent one clears. A move
  /// that cannot be stored changes nothing, in memory either.
  virtual void setCurrentLeaf(const std::optional<AgentEventID>& leaf) = 0;
  /// Takes the write lock that lets this log store events, when no other log holds it: true
  /// when this one holds it. A log that nothing else writes holds it always.
  [[nodiscard]] virtual bool tryTakeWriteLock() { return true; }
  /// Lets the write lock go, after writing what it keeps in memory only, and keeps from taking
  /// it again by itself: writes then fail as they do while another log holds it, until
  /// tryTakeWriteLock takes it. Reads go on.
  virtual void releaseWriteLock() {}
  /// The first damaged stored line a read met, in words; nothing while every line read whole.
  /// A log that reads no files meets none.
  [[nodiscard]] virtual std::optional<std::string> skippedLine() { return std::nullopt; }
};

}  // namespace brivel::agent
