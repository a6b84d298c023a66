#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/session/agent_history_index.hpp"
#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/agent_history_store.hpp"

namespace brivel::agent {

struct SessionMetadata;

/// A session's entries on disk in one directory: numbered JSON Lines segment files, a
/// "manifest.json" and an index of where each entry's line lies, so that one entry is read with
/// one seek. Built by the file session library, one per opened session, and held by that
/// session's manager.
///
/// Durability: the segment line is the record of an entry; the index and the manifest are
/// replaced atomically after it. Nothing is synced (a sync costs several milliseconds, more
/// than the rest of an append): written bytes live in the page cache, which survives a killed
/// or crashed process, so only a power loss can lose the latest appends. What such a loss
/// leaves is what opening already mends, because it checks the index against the segment files
/// and rebuilds what it lacks: a missing or damaged index, entry lines past the index's last
/// record and a torn last line.
///
/// Safe to call from any thread: each operation, its file work included, runs whole under one
/// private mutex, and the store calls out to nothing while it holds it.
class SegmentedAgentHistoryStore final : public AgentHistoryStore {
 public:
  static constexpr int64_t kDefaultMaxEntriesPerSegment = 1000;

  /// Opens the history in `root`, creating the directory and its documents when it holds none;
  /// `metadata` is used only for a new history. Names read from the documents must be bare
  /// file names of the store's own form, otherwise this fails with unsafeFileName.
  SegmentedAgentHistoryStore(std::filesystem::path root, const SessionMetadata& metadata,
                             int64_t maxEntriesPerSegment = kDefaultMaxEntriesPerSegment);

  [[nodiscard]] const std::filesystem::path& root() const noexcept override { return root_; }
  void append(const SessionEntry& entry) override;
  [[nodiscard]] std::optional<SessionEntry> loadEntry(const std::string& id) override;
  [[nodiscard]] std::vector<SessionEntry> loadEntries() override;
  [[nodiscard]] std::vector<SessionEntry> loadCurrentBranch() override;
  [[nodiscard]] std::vector<SessionEntry> loadBranch(const std::string& leaf) override;
  [[nodiscard]] std::optional<std::string> currentLeaf() override;
  void setCurrentLeaf(const std::optional<std::string>& id) override;
  [[nodiscard]] AgentHistoryManifest loadManifest() override;

  /// "000042-<id>.jsonl": the sequence in at least six digits, then the segment id.
  [[nodiscard]] static std::string segmentFilename(int64_t sequence,
                                                   const AgentHistorySegmentID& id);

 private:
  void loadIndexOrRebuild();
  /// Reads the entry lines of one segment that the index lacks into it; a torn line at the end
  /// of the last segment is cut off. Returns the ids added, in file order.
  std::vector<std::string> recoverSegment(const AgentHistorySegmentDescriptor& descriptor,
                                          bool isLast);
  void refreshDescriptors();

  void ensureWritableSegment();
  void createSegment(int64_t sequence, const std::optional<AgentHistorySegmentID>& previous,
                     const std::optional<std::string>& baseParentId);
  void closeSegment(const AgentHistorySegmentDescriptor& descriptor);
  AgentHistorySegmentDescriptor* findSegment(const AgentHistorySegmentID& id);
  /// The record's entry, from `segmentBytes` (its whole segment file) when given, else read
  /// from its file alone.
  [[nodiscard]] SessionEntry readEntry(const AgentHistoryIndexRecord& record,
                                       const std::string* segmentBytes = nullptr) const;
  /// The record's segment file, which must exist and have a name of the store's own form.
  [[nodiscard]] std::filesystem::path checkedSegmentPath(
      const AgentHistoryIndexRecord& record) const;
  [[nodiscard]] std::vector<SessionEntry> readEntries(
      const std::vector<const AgentHistoryIndexRecord*>& records) const;
  std::vector<SessionEntry> branchLocked(const std::string& leaf) const;

  void addRecord(const AgentHistoryIndexRecord& record);
  [[nodiscard]] static std::string encodeIndexMember(const AgentHistoryIndexRecord& record);
  [[nodiscard]] bool isIndexDocumentCurrent() const;
  void rebuildIndexDocument();
  void persistManifest();
  void persistIndex();
  [[nodiscard]] std::filesystem::path manifestURL() const;
  [[nodiscard]] std::filesystem::path indexURL() const;

  const std::filesystem::path root_;
  const int64_t maxEntriesPerSegment_;
  std::mutex mutex_;
  AgentHistoryManifest manifest_;
  AgentHistoryIndex index_;
  /// One member of indexDocument_: its key and the length of its encoded `"id":{...}` text.
  struct IndexMember {
    std::string id;
    std::size_t length = 0;
  };
  /// The index document as it is written: index records never change once stored, so each
  /// is encoded once and an append splices its member in at its key's place; rewriting the
  /// index then costs one move of the bytes after that place, never a re-encode or a walk
  /// over thousands of scattered nodes. An index file that is already the encoder's text is
  /// taken as it is when the history opens; any other is encoded afresh at the first rewrite.
  std::string indexDocument_;
  /// indexDocument_'s members in key order (the order of index_.entries). An empty document
  /// has not been built yet; a built one is current while this holds a member for every
  /// record of index_.
  std::vector<IndexMember> indexMembers_;
};

}  // namespace brivel::agent
