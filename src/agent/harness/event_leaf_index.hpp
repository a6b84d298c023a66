#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/io/agent_event_id.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// Which event-log entry stands for which session entry, and which session entry holds the
/// user message of which turn, for one session. A harness moves its event log's leaf by it when
/// the session's leaf moves (retry, navigation), and finds a turn's prompt by its turn id.
///
/// Kept in memory and, when a file is given, also appended to that file one JSON line per
/// record, and read back when the index is made: a harness opened on a stored session then
/// knows the entries recorded before. Lines a crash tore or that do not parse are skipped;
/// the file is advisory, so a failed write is not reported (the mapping then lasts only as
/// long as this object). The file stays open from the first record on: opening it by its path
/// for every record cost as much as the rest of storing a reply. Thread-safe.
class EventLeafIndex {
 public:
  /// `file` absent: memory only.
  explicit EventLeafIndex(std::optional<std::filesystem::path> file);

  /// Records that session entry `entryId` stands at event `eventId` (none: before the first
  /// event, or no event stored for it). A later record replaces an earlier one.
  void mapEntry(const std::string& entryId, const std::optional<AgentEventID>& eventId);
  /// Absent: the entry was never mapped. A present empty optional: mapped to no event.
  [[nodiscard]] std::optional<std::optional<AgentEventID>> eventFor(
      const std::string& entryId) const;
  /// The events `entryId` stood at before the one eventFor gives, newest first: a reply stands
  /// at its message's event until its turn's end is stored. Where a lost line took the newer
  /// event from the log, the entry still stands at the older one.
  [[nodiscard]] std::vector<AgentEventID> earlierEventsFor(const std::string& entryId) const;

  /// The session entry last recorded at event `eventId`: of several entries standing at one
  /// event (a context or summary entry stands at the event of the entry it hangs under), the
  /// one the session was on when the log last stood there. Absent: no entry was recorded there.
  [[nodiscard]] std::optional<std::string> entryAt(const AgentEventID& eventId) const;

  /// Records the session entry of a turn's user message; the first record of a turn stays.
  void mapTurn(const std::string& turnId, const std::string& entryId);
  [[nodiscard]] std::optional<std::string> entryForTurn(const std::string& turnId) const;

  /// Reads the file again and applies its records over the ones held, as at construction:
  /// another window may have recorded entries since. Records whose write failed stay held.
  void reload();

 private:
  /// Appends `line`, which ends in its line feed.
  void appendLine(const std::string& line);
  /// Records `eventId` for `entryId`, keeping the event it replaces; `mutex_` is held.
  void mapEntryLocked(const std::string& entryId, std::optional<AgentEventID> eventId);

  const std::optional<std::filesystem::path> file_;
  // Guards appender_ alone, so a lookup never waits for a write.
  std::mutex appendMutex_;
  // Opened for appending at the first record; closed again when a write fails.
  platform::FileDescriptor appender_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::optional<AgentEventID>> eventByEntry_;
  // Only entries mapped more than once (about one a turn) have a list here.
  std::unordered_map<std::string, std::vector<AgentEventID>> earlierEventsByEntry_;
  std::unordered_map<std::string, std::string> entryByEvent_;
  std::unordered_map<std::string, std::string> entryByTurn_;
};

}  // namespace brivel::agent
