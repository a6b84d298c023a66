#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/session/agent_history_index.hpp"
#include "agent/harness/session/agent_history_manifest.hpp"
#include "agent/harness/session/agent_history_store.hpp"

namespace brivel::agent {

struct SessionMetadata;

/// A session's entries on disk in one directory: numbered JSON Lines segment files, a
/// "manifest.json" and an index of where each entry's line lies, so that one entry is read with
/// one seek. Built by the file session library, one per opened session, and held by that
/// session's manager.
///
/// Durability: the segment line is the record of an entry. An append syncs it before the index
/// and manifest are rewritten, so an entry whose append returned survives a crash. The manifest
/// is replaced atomically and synced; the index is replaced atomically but not synced, because
/// opening checks it against the segment files and rebuilds what it lacks: a missing or
/// damaged index, entry lines past the index's last record and a torn last line from a crash
/// during an append.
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
  [[nodiscard]] SessionEntry readEntry(const AgentHistoryIndexRecord& record,
                                       const std::string* segmentBytes = nullptr) const;
  std::vector<SessionEntry> branchLocked(const std::string& leaf) const;

  void addRecord(const AgentHistoryIndexRecord& record);
  [[nodiscard]] static std::string encodeIndexMember(const AgentHistoryIndexRecord& record);
  void persistManifest();
  void persistIndex();
  [[nodiscard]] std::filesystem::path manifestURL() const;
  [[nodiscard]] std::filesystem::path indexURL() const;

  const std::filesystem::path root_;
  const int64_t maxEntriesPerSegment_;
  std::mutex mutex_;
  AgentHistoryManifest manifest_;
  AgentHistoryIndex index_;
  /// Each record's encoded member of the index document ("id":{...}), kept in the document's
  /// key order so that rewriting the index after an append costs a copy, not a re-encode.
  /// Records read from the index file are encoded only when the index is first rewritten, so
  /// opening a history does not pay for it; every key held here is one of index_.
  std::map<std::string, std::string> encodedRecords_;
};

}  // namespace brivel::agent
