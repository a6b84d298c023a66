#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/session/session.hpp"
#include "agent/session/session_metadata.hpp"

namespace brivel::agent {

class AgentHistoryStore;

/// One session's tree of entries over the session's entry store. Holds every entry's id,
/// parent and kind from creation on, and an entry whole once it was appended here or read for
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

  /// Given at creation and never changed.
  const SessionMetadata metadata;

  /// Reads of entries that are not held pass on the store's read errors.
  [[nodiscard]] std::optional<std::string> getLeafId() override;
  [[nodiscard]] std::optional<SessionEntry> getEntry(const std::string& id) override;
  [[nodiscard]] std::vector<SessionEntry> getEntries() override;
  /// Stops at the first parent that is not held. Fails with AgentHistoryStoreError::cycle
  /// when the parent links of a damaged history loop back.
  [[nodiscard]] std::vector<SessionEntry> getBranch(
      const std::optional<std::string>& from) override;
  [[nodiscard]] SessionContext buildContext() override;
  /// The message entries of the current branch after the newest entry whose id `isKnown`
  /// holds for (all of them when it holds for none), oldest first; only those are read.
  /// Fails as getBranch does.
  [[nodiscard]] std::vector<SessionEntry> getBranchMessagesAfter(
      const std::function<bool(const std::string&)>& isKnown);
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
  /// Moves the tip in memory only, without a lookup; the store catches up on the next append.
  void branch(const std::optional<std::string>& from);
  /// Starts a new branch at `from` (a new root when absent) with a branch-summary entry, which
  /// becomes the tip. Fails with entryNotFound for a target not held; on any failure the tip
  /// stays where it was.
  std::string branchWithSummary(const std::optional<std::string>& from, const std::string& summary,
                                const std::optional<JSONValue>& details, bool fromHook);
  /// Sets the tip absent in memory only.
  void resetLeaf();

 private:
  using Lock = std::scoped_lock<std::mutex>;

  /// One held entry: its outline, and the entry itself once read or appended.
  struct Node {
    std::optional<std::string> parentId;
    /// The kind's place among SessionEntry::Storage's alternatives, as the store filed it
    /// until the entry is read; kUnknownKind for a kind the store named wrongly.
    std::size_t kind = 0;
    /// Null while only the outline is held.
    std::unique_ptr<const SessionEntry> entry;
  };
  using Nodes = std::unordered_map<std::string, Node>;
  using HeldNode = Nodes::value_type;
  static constexpr std::size_t kUnknownKind = static_cast<std::size_t>(-1);

  /// Drawn under the lock.
  std::string newEntryId() const;
  /// Stores the entry, then applies it and makes it the tip; nothing changes when the store
  /// refuses it.
  void persist(SessionEntry entry);
  /// Holds an entry's outline, dropping a held entry of its id.
  HeldNode& applyOutline(std::string_view id, std::optional<std::string_view> parentId,
                         std::string_view kind);
  /// Holds the entry whole, replacing one of its id, and gives the one held.
  const SessionEntry& applyCached(SessionEntry entry);
  /// Updates the labels or the session name from a label or session-info entry.
  void applyLabelOrName(const SessionEntry& entry);
  /// Reads from the store, in one call, the entries of `nodes` not held yet and holds them.
  void holdEntries(const std::vector<HeldNode*>& nodes);
  /// Copies of the entries of `nodes`, reading those not held from the store without holding
  /// them.
  std::vector<SessionEntry> entriesOf(const std::vector<HeldNode*>& nodes);
  /// The context rebuilt from `branch`, reading only the entries the rebuild looks at.
  SessionContext contextOf(const std::vector<HeldNode*>& branch);
  /// The nodes of the branch ending at `from`, root first; valid while the lock is held
  /// and the tree unchanged. The tip's branch is kept between calls (see TipBranch).
  std::vector<HeldNode*> branchLocked(const std::optional<std::string>& from);
  /// Extends the kept tip branch by `node`, just stored, or forgets it when `node` does not
  /// hang under its end.
  void extendTipBranch(HeldNode& node);

  /// The branch last walked from the tip, so that a turn of a long session does not walk every
  /// entry again: appends under its end extend it. Nodes are never removed and a node's parent
  /// changes only when the constructor meets an id again, so the pointers stay good.
  struct TipBranch {
    std::optional<std::string> leafId;
    std::vector<HeldNode*> nodes;
  };

  std::mutex mutex_;
  std::shared_ptr<AgentHistoryStore> history_;
  std::optional<std::string> leafId_;
  Nodes byId_;
  /// The keys of byId_ in the order of first applying (node keys never move).
  std::vector<const std::string*> orderedIds_;
  std::map<std::string, std::string> labels_;
  std::optional<std::string> sessionName_;
  std::optional<TipBranch> tipBranch_;
};

}  // namespace brivel::agent
