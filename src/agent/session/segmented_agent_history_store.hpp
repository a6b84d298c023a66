#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/session/agent_history_index_table.hpp"
#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/agent_history_segment_id.hpp"
#include "agent/session/agent_history_store.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

struct AgentHistorySegmentLine;
struct SessionMetadata;

/// A session's entries on disk in one directory: numbered JSON Lines segment files, a
/// "manifest.json" and an index of where each entry's line lies, so that one entry is read with
/// one seek. Built by the file session library, one per opened session, and held by that
/// session's manager.
///
/// Durability: the segment line is the record of an entry. The manifest is replaced atomically
/// when its shape changes (a segment is closed and the next opened, or the tip is set) and when
/// the store is destroyed. The index, which grows with the history, is never rewritten whole
/// for what an append adds: the records added since it was last written go, as JSON Lines, to
/// an additions file beside it ("index.additions.jsonl" beside "index.json") when a segment
/// closes and when the store is destroyed, and opening reads the index and then its additions.
/// The index is replaced atomically, and the additions file removed, only when the additions
/// would come to more than 1/kAdditionsPerIndexRecords of the index's records (at a segment
/// close, so that closing a session stays as cheap at any length), or when a record has to go
/// (a repair). So an append costs about the same at any length: between those writes the
/// documents fall behind by at most the open segment's lines, which opening reads again.
/// Nothing is synced (a sync costs several
/// milliseconds, more than the rest of an append): written bytes live in the page cache,
/// which survives a killed or crashed process, so only a power loss can lose the latest
/// appends. What such a loss leaves is what opening already mends, because it checks the
/// index against the segment files and rebuilds what it lacks: a missing or damaged index,
/// additions file or manifest (an additions line cut short is passed over), a segment file the
/// manifest does not list or lists but is gone (its entries are lost lines), index records whose
/// line is gone, torn, zeroed or another entry's (also one record moved onto another's line), entry
/// lines past the index's last record and a torn last line. An append that fails has not landed:
/// its line is cut off again. A line lost to damage loses only its own entry: joinPastLostLines
/// hangs what was stored after it under the nearest entry still held.
///
/// Sharing: the store that holds the history directory's exclusive advisory lock (flock) is
/// its only writer; it takes the lock when it opens and keeps it while it lives. Another store
/// over the same directory, in this process or another (a fork reading a session that is being
/// appended to, a second window), reads without a lock: it never truncates or rewrites a file,
/// keeps what it mends in memory, reads only whole lines, and its appends fail with
/// openElsewhere until the writer has gone, when it takes the lock and reads the history
/// afresh (one whose lock was let go with releaseWriteLock waits for tryTakeWriteLock instead,
/// so that a caller holding two stores takes both or neither). A disk that refuses writes
/// (read-only or full) leaves repairs unwritten the same way; skippedRepair() tells why.
///
/// Safe to call from any thread: each operation, its file work included, runs whole under one
/// private mutex, and the store calls out to nothing while it holds it.
class SegmentedAgentHistoryStore final : public AgentHistoryStore {
 public:
  static constexpr int64_t kDefaultMaxEntriesPerSegment = 1000;
  /// The index is written whole again, at a segment close, once its additions file would hold
  /// more than one record for every this many of its own: a whole write of n records then
  /// comes after at least n/4 appended ones, and opening reads at most that many lines more.
  static constexpr std::size_t kAdditionsPerIndexRecords = 4;

  /// Opens the history in `root`, creating the directory and its documents when it holds none;
  /// `metadata` is used only for a new history. A manifest that names a segment file by any
  /// name but the store's own for it is damaged, and rebuilt from the segment files present.
  SegmentedAgentHistoryStore(std::filesystem::path root, const SessionMetadata& metadata,
                             int64_t maxEntriesPerSegment = kDefaultMaxEntriesPerSegment);

  /// Writes the index's additions and the manifest when appends have left them behind.
  ~SegmentedAgentHistoryStore() override;

  [[nodiscard]] const std::filesystem::path& root() const noexcept override { return root_; }
  void append(const SessionEntry& entry) override;
  [[nodiscard]] std::optional<SessionEntry> loadEntry(const std::string& id) override;
  [[nodiscard]] std::vector<SessionEntry> loadEntries() override;
  /// From the index alone: no segment file is read.
  void visitOutlines(const OutlineVisitor& visit) override;
  [[nodiscard]] std::vector<SessionEntry> loadEntriesWithIds(
      const std::vector<std::string>& ids) override;
  [[nodiscard]] std::vector<SessionEntry> loadCurrentBranch() override;
  [[nodiscard]] std::vector<SessionEntry> loadBranch(const std::string& leaf) override;
  [[nodiscard]] std::optional<std::string> currentLeaf() override;
  void setCurrentLeaf(const std::optional<std::string>& id) override;
  [[nodiscard]] AgentHistoryManifest loadManifest() override;
  [[nodiscard]] bool tryTakeWriteLock() override;
  [[nodiscard]] bool holdsWriteLock() override;
  void releaseWriteLock() override;

  /// Why repairs that opening found needed were kept in memory only: another store holds the
  /// history, or the disk refused the write. Nothing when every repair was written.
  [[nodiscard]] std::optional<std::string> skippedRepair();
  [[nodiscard]] std::vector<std::string> damagedEntries() override;
  /// Reads every segment file: only a damaged history has parents to join past.
  [[nodiscard]] std::vector<std::optional<ParentJoin>> joinPastLostLines(
      const std::vector<MissingParent>& missing) override;

  /// "000042-<id>.jsonl": the sequence in at least six digits, then the segment id.
  [[nodiscard]] static std::string segmentFilename(int64_t sequence,
                                                   const AgentHistorySegmentID& id);

 private:
  /// Reads the history's documents into memory and mends what they lack from the segment files.
  void load();
  /// A manifest made from the segment files' own header and footer lines, for a history whose
  /// manifest is missing or unreadable.
  [[nodiscard]] AgentHistoryManifest rebuildManifest() const;
  void loadIndexOrRebuild(bool isManifestRebuilt);
  /// Makes the index agree with one segment file: records whose line is there are kept, lines
  /// the index lacks or places wrongly are recorded, records whose line is gone are dropped; a
  /// torn line at the end of the last segment is cut off. The line of an entry that the index
  /// places in another segment goes into `linesElsewhere` (the first one met of each id), for
  /// when that segment's scan drops the record. Returns the ids it recorded, in file order,
  /// or nothing when the file is missing.
  std::optional<std::vector<std::string>> scanSegment(
      const AgentHistorySegmentDescriptor& descriptor, bool isLast,
      std::unordered_map<std::string, AgentHistoryIndexRecord>& linesElsewhere);
  /// Sets the entry counts and first and last ids of the scanned segments from the index.
  void refreshDescriptors(const std::vector<AgentHistorySegmentID>& scanned);
  /// Runs one of the writes that opening found needed when this store is the writer; else,
  /// or when the write fails, keeps the reason and goes on with the mended state in memory.
  void tryRepair(void (SegmentedAgentHistoryStore::*write)());
  [[nodiscard]] bool mayRepair();
  void noteSkippedRepair(const std::exception& error);
  /// Takes the write lock if this store does not hold it yet, reading the history afresh;
  /// fails with openElsewhere while another store holds it.
  void becomeWriter();
  /// Writes the index's additions and the manifest when appends have left them behind, as a
  /// writer does before it lets the lock go; a failure loses nothing the segments hold.
  void persistBeforeLettingGo();

  /// Appends `bytes` to the segment's file through appender_, opening the file when it is not
  /// the one open, and gives where they start.
  uint64_t appendToSegment(const AgentHistorySegmentDescriptor& descriptor, std::string_view bytes);
  void ensureWritableSegment();
  void createSegment(int64_t sequence, const std::optional<AgentHistorySegmentID>& previous,
                     const std::optional<std::string>& baseParentId);
  /// Appends the segment's footer and gives where it starts.
  uint64_t closeSegment(const AgentHistorySegmentDescriptor& descriptor);
  AgentHistorySegmentDescriptor* findSegment(const AgentHistorySegmentID& id);
  using IndexRow = AgentHistoryIndexTable::Row;
  /// The record's entry, from `segmentBytes` (its whole segment file) when given, else read
  /// from its file alone.
  [[nodiscard]] SessionEntry readEntry(const IndexRow& record,
                                       const std::string* segmentBytes = nullptr) const;
  /// The segment file of that name, which must exist and have a name of the store's own form.
  [[nodiscard]] std::filesystem::path checkedSegmentPath(const std::string& segmentPath) const;
  /// Whether readEntries fails at a record whose line no longer reads as its entry, or leaves
  /// that entry out.
  enum class LostLines { fail, skip };
  [[nodiscard]] std::vector<SessionEntry> readEntries(const std::vector<const IndexRow*>& records,
                                                      LostLines lostLines = LostLines::fail) const;
  std::vector<SessionEntry> branchLocked(const std::string& leaf) const;
  [[nodiscard]] std::vector<std::optional<ParentJoin>> joinPastLostLinesLocked(
      const std::vector<MissingParent>& missing) const;
  /// The held entry that the damaged line `text` still names as its parent, unless that is
  /// `childId` or an entry under it.
  [[nodiscard]] std::optional<std::string> intactParentNamedIn(std::string_view text,
                                                               const std::string& childId) const;
  /// Where the entry `lostId`, whose record a scan dropped, hung: the parent that record named,
  /// or past more lost entries the first held one, or a root. Nothing when the lost records do
  /// not say, or would hang `childId` under itself.
  [[nodiscard]] std::optional<ParentJoin> joinOfLostEntry(const std::string& lostId,
                                                          const std::string& childId) const;
  /// Where `childId`, whose line names `parentId`, an entry held nowhere, hangs by its own
  /// record: the held entry that record names when the line's id was garbled. Nothing when the
  /// record names `parentId` too, names no held entry, or would hang `childId` under itself.
  [[nodiscard]] std::optional<ParentJoin> joinOfIndexedParent(const std::string& childId,
                                                              const std::string& parentId) const;
  /// Whether `id` is `childId` or an entry under it, so that hanging `childId` under it would
  /// close the branch into a loop.
  [[nodiscard]] bool isAtOrUnder(std::string_view id, const std::string& childId) const;
  /// Decodes a stored line; one that does not decode as written is read again with its lone
  /// surrogate escapes and ill-formed UTF-8 as U+FFFD, and the id of the entry it holds is kept
  /// in damagedIds_.
  [[nodiscard]] AgentHistorySegmentLine decodeStoredLine(std::string_view bytes) const;

  [[nodiscard]] static AgentHistoryIndexRecord makeRecord(
      const SessionEntry& entry, const AgentHistorySegmentDescriptor& descriptor,
      uint64_t byteOffset, uint64_t byteLength);
  void addRecord(const AgentHistoryIndexRecord& record);
  void removeRecord(const std::string& id);
  /// Takes back the record of an append that failed, which no file holds yet.
  void withdrawRecord(const std::string& id);
  [[nodiscard]] std::string encodeIndexMember(const IndexRow& row) const;
  void persistManifest();
  /// Writes the records added since the index files were last written: to the additions file,
  /// or the whole index when a record has gone since or `rewrite` says the additions are due.
  enum class IndexRewrite { whenNeeded, whenAdditionsAreMany };
  void persistIndex(IndexRewrite rewrite);
  /// persistIndex(whenNeeded), for tryRepair.
  void persistIndexRecords();
  void rewriteIndex();
  void appendIndexAdditions();
  [[nodiscard]] std::filesystem::path manifestURL() const;
  [[nodiscard]] std::filesystem::path indexURL() const;
  [[nodiscard]] std::filesystem::path indexAdditionsURL() const;

  const std::filesystem::path root_;
  const int64_t maxEntriesPerSegment_;
  /// The manifest of this session's history while it holds nothing.
  const AgentHistoryManifest newManifest_;
  std::mutex mutex_;
  /// The history directory, open to hold its advisory lock.
  platform::FileDescriptor directory_;
  bool isWriter_ = false;
  // Set by releaseWriteLock: a change then fails rather than take the lock by itself.
  bool isHeldBack_ = false;
  std::optional<std::string> skippedRepair_;
  /// Entries read from lines that had to be mended; reads note them, hence mutable.
  mutable std::set<std::string> damagedIds_;
  AgentHistoryManifest manifest_;
  AgentHistoryIndexTable index_;
  /// The ids of the records added or replaced since the index files were last written, which
  /// they lack.
  std::vector<std::string> unwrittenIds_;
  /// How many records the index file and its additions file hold, as this store last read or
  /// wrote them.
  std::size_t indexFileRecords_ = 0;
  std::size_t additionRecords_ = 0;
  /// Whether the files hold what additions cannot mend (a record that has gone, a damaged
  /// additions file), so that the next write of the index is a whole one.
  bool isIndexRewriteDue_ = false;
  /// Whether an append has landed since the index and the manifest were last written.
  bool hasUnsavedAppends_ = false;
  /// The segment file this writer last appended an entry to, kept open for the next one, and
  /// its path.
  platform::FileDescriptor appender_;
  AgentHistorySegmentID appenderSegmentId_;
  std::filesystem::path appenderPath_;
  /// The entry this store appended last while the index still holds it, or empty: an append
  /// under it needs no search for its parent.
  std::string lastAppendedId_;
  /// The line being appended, kept so that each append need not grow a buffer of its own.
  static constexpr std::size_t kKeptLineCapacity = 64 * 1024;
  std::string line_;
};

}  // namespace brivel::agent
