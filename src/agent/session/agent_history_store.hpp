#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/agent_history_manifest.hpp"

namespace brivel::agent {

class SessionEntry;

/// A parent that a stored entry names but the store does not hold.
struct MissingParent {
  std::string childId;
  std::string parentId;

  bool operator==(const MissingParent&) const = default;
};

/// Where a branch goes on past a parent whose stored line was lost: under the entry
/// `ancestorId`, or as a root when it is absent.
struct ParentJoin {
  std::optional<std::string> ancestorId;

  bool operator==(const ParentJoin&) const = default;
};

/// One session's entry store, whatever keeps the entries (disk or memory). The session manager
/// holds one and uses it only through this interface; the session libraries create stores and
/// fill them when creating, forking and importing sessions.
///
/// Every implementation is safe to call from any thread: each operation runs to completion
/// before the next begins, so a check and the change it guards are never separated. Failures
/// are AgentHistoryStoreError (an entry whose stored line no longer reads as that entry fails
/// with corruptSegmentLine); the on-disk store also passes on file-system errors
/// (std::filesystem::filesystem_error) and the JSON errors of its documents unchanged. Entries
/// are never changed or removed through this interface.
class AgentHistoryStore {
 public:
  virtual ~AgentHistoryStore() = default;

  /// The directory the store was created with.
  [[nodiscard]] virtual const std::filesystem::path& root() const noexcept = 0;

  /// Stores a new entry and makes it the current leaf; the manifest's updatedAt becomes the
  /// entry's timestamp. An id already stored fails with duplicateEntry, checked first; then a
  /// present parentId that is not stored fails with missingEntry(parentId). A failed check
  /// changes nothing. The parent need not be the current leaf.
  virtual void append(const SessionEntry& entry) = 0;

  /// The stored entry with this id; nullopt for an unknown id, never an error.
  [[nodiscard]] virtual std::optional<SessionEntry> loadEntry(const std::string& id) = 0;

  /// Every stored entry once, in the order of storing.
  [[nodiscard]] virtual std::vector<SessionEntry> loadEntries() = 0;

  /// Takes one stored entry's outline: its id, parent id and kind's "type" text, valid for the
  /// call only.
  using OutlineVisitor = std::function<void(
      std::string_view id, std::optional<std::string_view> parentId, std::string_view kind)>;
  /// Hands every stored entry's outline to `visit` once, in the order of storing, as
  /// loadEntries gives them. This default reads every entry; a store that keeps its entries'
  /// outlines apart from their bodies gives them without reading a line, and without copying
  /// them: at tens of thousands of entries a copy was megabytes of fresh memory on every open.
  /// A store that guards itself with a lock may hold it through the calls: `visit` must not
  /// call the store.
  virtual void visitOutlines(const OutlineVisitor& visit);

  /// The stored entries with these ids, in the order given, as loadEntry reads each; an id
  /// that is not stored fails with missingEntry(id). A store that reads files reads each file
  /// once for a run of ids in it.
  [[nodiscard]] virtual std::vector<SessionEntry> loadEntriesWithIds(
      const std::vector<std::string>& ids);

  /// The branch of the current leaf, root first; empty when there is no current leaf.
  [[nodiscard]] virtual std::vector<SessionEntry> loadCurrentBranch() = 0;

  /// Walks parentId from `leaf` to a root and returns the path root first, leaf last. A parent
  /// whose line was lost to damage is passed over as joinPastLostLines says, and an entry whose
  /// line no longer reads as that entry (damaged in place) is left out. An id met twice
  /// fails with cycle(id); an id that is not stored (the leaf included), and that no lost line
  /// accounts for, fails with missingEntry(id); both are found in walking order, leaf towards
  /// root.
  [[nodiscard]] virtual std::vector<SessionEntry> loadBranch(const std::string& leaf) = 0;

  [[nodiscard]] virtual std::optional<std::string> currentLeaf() = 0;

  /// Moves the tip; nullopt clears it. A present id that is not stored fails with
  /// missingEntry(id) and changes nothing. On success updatedAt is the current time.
  virtual void setCurrentLeaf(const std::optional<std::string>& id) = 0;

  /// Takes the write lock that lets this store change the history, when no other store holds
  /// it: true when this one holds it. A store that takes it anew reads the history afresh. A
  /// store that nothing else writes holds it always.
  [[nodiscard]] virtual bool tryTakeWriteLock() { return true; }
  /// Whether this store holds the write lock now, without trying to take it.
  [[nodiscard]] virtual bool holdsWriteLock() { return true; }
  /// Lets the write lock go, after writing what it keeps in memory only, and keeps from taking
  /// it again by itself: changes then fail as they do while another store holds it, until
  /// tryTakeWriteLock takes it. Reads go on.
  virtual void releaseWriteLock() {}

  /// A copy of the manifest as the store keeps it.
  [[nodiscard]] virtual AgentHistoryManifest loadManifest() = 0;

  /// The ids, in order, of the entries read so far whose stored line held what the parser
  /// refuses (another program wrote it) and was read with that part replaced. The stored
  /// line is left as it is. A store that reads no files has none.
  [[nodiscard]] virtual std::vector<std::string> damagedEntries() { return {}; }

  /// For each missing parent, in the order given, where its child's branch goes on when the
  /// parent's own line was lost to damage: at the entry stored just before that line, so that
  /// only the damaged entry drops out of the branch. Nothing for a parent that no lost line
  /// accounts for. A store that reads no files loses no lines.
  [[nodiscard]] virtual std::vector<std::optional<ParentJoin>> joinPastLostLines(
      const std::vector<MissingParent>& missing) {
    return std::vector<std::optional<ParentJoin>>(missing.size());
  }
};

}  // namespace brivel::agent
