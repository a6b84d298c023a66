#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/entry_id_table.hpp"
#include "agent/session/session.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/large_block_allocator.hpp"

namespace brivel::agent {

class AgentHistoryStore;
struct MissingParent;

/// One session's tree of entries over the session's entry store. Holds every entry's id,
/// parent and kind from creation on, in flat arrays indexed by the entry's number (no heap
/// block an entry), and an entry whole once it was appended here or read for
/// the context, a label or the session's name; any other entry is read from the store when a
/// read asks for it, so a long session opens and lives in memory about as cheaply as a short
/// one while answering exactly what a fully loaded tree would. Every change goes through it
/// to the store. Handed out by the session libraries; thread-safe: one private mutex makes
/// each operation whole, store calls included, so overlapping appends chain rather than fork.
class SessionManager final : public Session {
 public:
  /// Loads every stored entry's outline, the label and session-info entries and the store's
  /// current leaf; the store's errors pass through.
  SessionManager(std::shared_ptr<AgentHistoryStore> history, SessionMetadata metadata);
  /// Stores a tip restoreLeaf could hold in memory alone, when the store takes it now.
  ~SessionManager() override;

  /// Given at creation and never changed.
  const SessionMetadata metadata;

  /// Reads of entries that are not held pass on the store's read errors, except that an entry
  /// whose line no longer reads as that entry drops out as a lost line does: what hung under it
  /// hangs under its parent, and getEntry gives nothing for it.
  [[nodiscard]] std::optional<std::string> getLeafId() override;
  [[nodiscard]] std::optional<SessionEntry> getEntry(const std::string& id) override;
  [[nodiscard]] std::vector<SessionEntry> getEntries() override;
  /// Stops at the first parent that is not held. Fails with AgentHistoryStoreError::cycle
  /// when the parent links of a damaged history loop back.
  [[nodiscard]] std::vector<SessionEntry> getBranch(
      const std::optional<std::string>& from) override;
  [[nodiscard]] SessionContext buildContext() override;
  /// Which entries getBranchMessagesAfter gives: message entries, or compaction entries too.
  enum class BranchMessages { messages, messagesAndCompactions };
  /// The message entries of the current branch after the newest entry whose id `isKnown`
  /// holds for (all of them when it holds for none), oldest first; only those are read.
  /// Fails as getBranch does.
  [[nodiscard]] std::vector<SessionEntry> getBranchMessagesAfter(
      const std::function<bool(const std::string&)>& isKnown,
      BranchMessages which = BranchMessages::messages);
  /// Hands `visit` the entries getBranchMessagesAfter gives, in the same order, without a copy
  /// of any: a pasted file makes a message megabytes long. The manager's lock is held through
  /// the calls, so `visit` must not call the manager, and the entry lives for the call only.
  void visitBranchMessagesAfter(const std::function<bool(const std::string&)>& isKnown,
                                const std::function<void(const SessionEntry&)>& visit,
                                BranchMessages which = BranchMessages::messages);
  /// The id of the entry `id` hangs under in the tree: its stored parent, or, past a lost
  /// line, the entry it was joined to. Nothing for a root, an entry under no held entry, or an
  /// id not held.
  [[nodiscard]] std::optional<std::string> getLinkedParentId(const std::string& id);
  /// Takes the store's write lock (see AgentHistoryStore::tryTakeWriteLock); false while
  /// another store holds it. A manager whose store takes the lock anew reads the whole tree
  /// again first, as an open does (the store's read errors pass through, and the lock is let
  /// go again): another writer may have changed the history since it was read.
  [[nodiscard]] bool tryTakeWriteLock();
  /// Lets the store's write lock go (see AgentHistoryStore::releaseWriteLock).
  void releaseWriteLock();
  /// The entries the store could read only with part of their stored line replaced (see
  /// AgentHistoryStore::damagedEntries).
  [[nodiscard]] std::vector<std::string> damagedEntries();
  /// The last `count` messages of the current branch's context, oldest first.
  [[nodiscard]] std::vector<AgentMessage> getLastN(std::size_t count);
  [[nodiscard]] std::optional<std::string> getLabel(const std::string& id) override;
  [[nodiscard]] std::optional<std::string> getSessionName() override;

  std::string appendMessage(const AgentMessage& message) override;
  std::string appendContextMessage(const std::vector<ContentBlock>& content);
  std::string appendReasoningLevelChange(ReasoningLevel level) override;
  std::string appendModelChange(const std::string& provider, const std::string& modelId) override;
  /// `fromHook` is always stored, false for a summary the system made.
  std::string appendCompaction(const std::string& summary, const std::string& firstKeptEntryId,
                               int64_t tokensBefore, const std::optional<JSONValue>& details,
                               bool fromHook) override;
  std::string appendCustomEntry(const std::string& customType,
                                const std::optional<JSONValue>& data) override;
  std::string appendCustomMessageEntry(const std::string& customType,
                                       const std::vector<ContentBlock>& content, bool display,
                                       const std::optional<JSONValue>& details) override;
  std::string appendLabel(const std::string& target,
                          const std::optional<std::string>& label) override;
  /// Stores the name trimmed of spaces and tabs; a blank name clears the session's name.
  std::string appendSessionName(const std::string& name) override;
  /// A failed move leaves the tip where it was: the store is told first.
  std::optional<std::string> moveTo(const std::optional<std::string>& target,
                                    const std::optional<BranchSummaryDraft>& summary) override;
  /// Moves the tip back to `target` after a move that did not complete elsewhere: through the
  /// store as moveTo does, and in memory alone when the store refuses (it then keeps the tip it
  /// had until the next append or move, or until this manager goes, which store it again).
  void restoreLeaf(const std::optional<std::string>& target);
  /// Moves the tip in memory only, without a lookup; the store catches up on the next append.
  void branch(const std::optional<std::string>& from);
  /// Starts a new branch at `from` (a new root when absent) with a branch-summary entry, which
  /// becomes the tip. Fails with entryNotFound for a target not held; on any failure the tip
  /// stays where it was.
  std::string branchWithSummary(const std::optional<std::string>& from, const std::string& summary,
                                const std::optional<JSONValue>& details, bool fromHook);
  /// Sets the tip absent in memory only.
  void resetLeaf();
  /// Reads from the store, and holds, what rebuilding the context at `leaf` needs, so that a
  /// rebuild once the tip is there reads nothing more: a move can first make sure the branch
  /// it goes to can be read, and a failed read then leaves the tip where it was. Entries on the
  /// way whose lines were lost drop out; `leaf`'s own lost line fails with corruptSegmentLine.
  void holdContextAt(const std::optional<std::string>& leaf);

 private:
  using Lock = std::scoped_lock<std::mutex>;
  /// An entry's number: its place in the order the manager first met it.
  using Number = uint32_t;
  using Numbers = std::vector<Number>;

  /// The parent of a root entry.
  static constexpr Number kRoot = UINT32_MAX;
  /// The parent of an entry whose parent id names no held entry (see unheldParentIds_).
  static constexpr Number kParentNotHeld = UINT32_MAX - 1;
  /// The kind of an entry the store filed under a kind it named wrongly.
  static constexpr uint8_t kUnknownKind = UINT8_MAX;

  /// Takes over the tree `other` read (its tip, entries, labels and name); `other` is left
  /// empty.
  void adoptTreeOf(SessionManager& other);
  /// Drawn under the lock.
  std::string newEntryId() const;
  /// Stores the entry, then applies it and makes it the tip; nothing changes when the store
  /// refuses it.
  void persist(SessionEntry entry);
  struct AppliedOutlines {
    std::vector<std::string> toRead;
    /// The entries left under a parent the store does not hold, with that parent's id.
    std::vector<MissingParent> missing;
  };
  /// Takes every stored entry's outline from the store; a parent stored after its child is
  /// still found. Gives the ids of the entries to read at once (toRead): labels and the name
  /// belong to the whole session, and an entry the store filed under no known kind has its kind
  /// told only by its line.
  AppliedOutlines applyOutlines();
  /// Links each entry whose parent's line was lost to damage under the ancestor the store
  /// joins it to, so that the branch through it loses only the damaged entry; an ancestor a
  /// read has found lost too stands for the entry loseEntry moved its children to.
  void joinPastLostLines(const std::vector<MissingParent>& missing);
  /// Runs `read` again each time it meets an entry whose line no longer reads as that entry (a
  /// line damaged in place, which keeps its record and so is found only when read), after
  /// dropping that entry as loseEntry does; any other failure passes on.
  template <typename Read>
  auto readingPastLostLines(Read read) -> decltype(read());
  /// Drops an entry whose line was lost: what hung under it hangs under its parent, and a tip
  /// on it moves there, so that the branch loses only that entry.
  void loseEntry(Number lost);
  /// Links `number` under `parentId`, noting a parent not held.
  void setParent(Number number, std::optional<std::string_view> parentId);
  /// Holds the entry whole, replacing one of its id, and gives its number.
  Number applyCached(SessionEntry entry);
  /// Updates the labels or the session name from a label or session-info entry.
  void applyLabelOrName(const SessionEntry& entry);
  /// The numbers of the entries getBranchMessagesAfter gives, held, under the lock, for one
  /// pass of readingPastLostLines.
  Numbers branchMessagesAfter(const std::function<bool(const std::string&)>& isKnown,
                              BranchMessages which);
  /// Reads from the store, in one call, the entries of `numbers` not held yet and holds them.
  void holdEntries(const Numbers& numbers);
  /// Copies of the entries of `numbers`, reading those not held from the store without
  /// holding them.
  std::vector<SessionEntry> entriesOf(const Numbers& numbers);
  /// The context rebuilt from `branch`, reading only the entries the rebuild looks at.
  SessionContext contextOf(const Numbers& branch);
  /// The entries of the branch ending at `from`, root first.
  Numbers walkBranch(const std::optional<std::string>& from) const;
  /// The tip's branch, walked only when it is not kept (see TipBranch); valid while the lock
  /// is held and the tree unchanged.
  const Numbers& tipBranchLocked();
  /// Extends the kept tip branch by `entry`, just stored as `number`, or forgets it when the
  /// entry does not hang under its end.
  void extendTipBranch(const SessionEntry& entry, Number number);
  /// Holds the newest entry of `kind` on `branch`, if there is one, and tells whether there is.
  bool holdNewestOfKind(const Numbers& branch, std::size_t kind);
  [[nodiscard]] bool isKind(Number number, std::size_t kind) const;

  /// The branch last walked from the tip, so that a turn of a long session does not walk every
  /// entry again: appends under its end extend it. A held entry's parent changes only when the
  /// entry is applied again, which forgets it.
  struct TipBranch {
    std::optional<std::string> leafId;
    Numbers numbers;
  };

  std::mutex mutex_;
  std::shared_ptr<AgentHistoryStore> history_;
  std::optional<std::string> leafId_;
  /// restoreLeaf held the tip in memory alone: the store still names the one it left.
  bool isLeafUnstored_ = false;
  /// The held entries' ids; the arrays below run parallel to it, by number.
  EntryIdTable ids_;
  /// A parent's number, kRoot or kParentNotHeld. A lost entry's is where what hung under it
  /// went, and no entry's parent is a lost one.
  Numbers parents_;
  /// The kind's place among SessionEntry::Storage's alternatives, as the store filed it until
  /// the entry is read, or kUnknownKind.
  std::vector<uint8_t> kinds_;
  /// The entry itself once read or appended; null while only the outline is held.
  std::vector<std::unique_ptr<const SessionEntry>,
              platform::LargeBlockAllocator<std::unique_ptr<const SessionEntry>>>
      entries_;
  /// The ids entries name as their parent that no held entry has (a damaged history's, or the
  /// target of a branch() no entry had). A new entry never takes one, so that it cannot
  /// adopt a child it never had and a parent not held stays not held.
  std::set<std::string, std::less<>> unheldParentIds_;
  /// The entries dropped by loseEntry, whose lines are never read again.
  std::set<Number> lostEntries_;
  std::map<std::string, std::string> labels_;
  std::optional<std::string> sessionName_;
  std::optional<TipBranch> tipBranch_;
};

}  // namespace brivel::agent
