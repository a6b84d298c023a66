#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/agent_event_log_manifest.hpp"
#include "agent/harness/agent_event_segment_header.hpp"
#include "agent/harness/agent_event_segment_id.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// The event log of one session on disk: a private directory holding "manifest.json" and
/// numbered JSON Lines segment files of at most `maxEntriesPerSegment` entries each. Thread-
/// safe: writes and manifest reads run one at a time under `operationMutex_`, file work
/// included. Branch reads hold it only to copy the segment list and to note a skipped line:
/// they read the segment files as another process's reader would, so the first page the
/// transcript asks for never waits behind a fold of the whole history.
///
/// One log object at a time writes a directory: the first to open it holds the directory's
/// advisory lock (flock) while it lives. Another one (a second window or process) reads what
/// the writer has stored: segment lines are appended whole, a reader takes only lines that end
/// in a line feed, and the manifest is replaced atomically and read again before each read,
/// with the entries appended since its last write counted from the current segment.
/// Its append and setCurrentLeaf fail with openElsewhere until the writer has gone; then it
/// takes the lock and carries on from the stored manifest (one whose lock was let go with
/// releaseWriteLock waits for tryTakeWriteLock instead, so that a caller holding two stores
/// takes both or neither).
///
/// An append goes on in the open segment only under the entry stored last in it; one under any
/// other parent (a retry, a move back, a new root) closes the segment and opens the next, whose
/// header names that parent, so that where the branch moved is on record for good. The manifest
/// is written when its shape changes (a segment opens, the leaf is set, the log goes), not at
/// every append, so an append costs one line; between those writes it lags by at most the
/// current segment's entries, which a writer opening the log counts again, as it does whatever
/// a crash kept out of it. A line torn by a crash is skipped by readers and cut off by the next
/// append. A whole line that does not decode is skipped by every read, which
/// notes it in skippedLine(); one that decodes once its lone surrogate escapes read as U+FFFD
/// is read so, and noted the same way. Where several lines hold an id, its line is the nearest
/// before the first line that names it as a parent (the last where none does), passing over a
/// line followed by one that names as its parent an id no line holds (or by a footer naming such
/// a last entry): a line given another entry's id in place, older or newer, loses only its own
/// entry, and a later copy is never read in its place. A link to a line that does not lie
/// before its child (a loop of damaged or repeated links) is joined past as a lost parent, so
/// no read fails for one.
/// A writer opening a log whose manifest the files do not bear out (a listed segment gone or
/// misnamed, lines it counts cut off, a leaf no line holds) rebuilds it
/// from the segment files before anything is appended, taking in no file headed as another
/// session's, and a branch joins past a segment that is gone as past a damaged line; nothing
/// read is written back but the manifest. A damaged line loses only itself: one whose links
/// still read but whose event does not decode is left out of pages, its children hanging under
/// its parent; a line whose links would need a character replaced, a later copy of an id and
/// the zeros a power loss leaves are damaged lines, and so is a root's line holding a member no
/// entry line has (its "parentId" key garbled, whose value is still the parent it shows); the
/// child of a lost line joins the parent that line still shows, else the entry stored just
/// before it or its segment's base parent, and on past neighbouring lines lost with it. A
/// damaged line is never taken for a root, and what it shows is not followed where it names
/// another of the log's segments or a parent whose line lies only after it: it is a copy.
/// A line removed whole shows nothing: it stood where a footer or descriptor names it first or
/// last, or just before a child line that does not follow the entry stored before it, and
/// where nothing places it its child joins the entry stored before the child. A line naming
/// another of the log's segments (each line names its segment) is a copy in whichever segment
/// it lies, never read in place of the line it copies nor an append the manifest missed; a
/// manifest rebuilt keeps the leaf the damaged one names where a line holds it and nothing
/// was appended after it.
/// A read from a tip that meets damage finds the branch as a read from the start does, so the
/// branch is the same whichever way it is paged. File-system failures reach callers as
/// filesystem_error, a stored manifest that does not decode as JsonDecodingError, the log's
/// own as AgentEventLogError.
class JSONLAgentEventLog final : public AgentEventLog {
 public:
  static constexpr int64_t kDefaultMaxEntriesPerSegment = 1000;

  /// Opens the log at `root`, creating the directory (0700) when needed. An existing manifest
  /// is used as stored, or as rebuilt where damaged, and `session` ignored; otherwise a new
  /// manifest of `session` and no segments is written at once. A segment size below 1 counts
  /// as 1.
  JSONLAgentEventLog(std::filesystem::path root, const AgentSessionMetadata& session,
                     int64_t maxEntriesPerSegment = kDefaultMaxEntriesPerSegment);
  /// Writes the manifest when appends have left it behind.
  ~JSONLAgentEventLog() override;

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override;
  /// Writes the events that fit in the current segment with one write, so a failure stores
  /// none of them; only a batch that fills a segment and goes on in a new one is written in
  /// parts, each part whole or not at all.
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override;
  [[nodiscard]] std::vector<AgentEventEntry> loadLatestDurables(const AgentEventID& branch,
                                                                int64_t count) override;
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesBefore(const AgentEventID& id,
                                                                int64_t count) override;
  /// Decode only the entries they give: the branch is found along the links each line names
  /// after its event, and the walk to a tip is kept for the next read toward the same tip (an
  /// entry's ancestors never change), so reading a long branch page by page from its start
  /// scans its files once.
  [[nodiscard]] std::vector<AgentEventEntry> loadEarliestDurables(const AgentEventID& branch,
                                                                  int64_t count) override;
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesAfter(const AgentEventID& id,
                                                               const AgentEventID& branch,
                                                               int64_t count) override;
  [[nodiscard]] std::optional<AgentEventID> currentLeaf() override;
  [[nodiscard]] bool tryTakeWriteLock() override;
  void releaseWriteLock() override;
  void setCurrentLeaf(const std::optional<AgentEventID>& leaf) override;

  /// A copy of the manifest: the in-memory one while this log writes, else the stored one.
  [[nodiscard]] AgentEventLogManifest loadManifest();
  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
  [[nodiscard]] std::filesystem::path manifestPath() const;
  /// The first damaged segment line a read of this log met: the file, the line's number and
  /// whether it was skipped (with the decoding error) or read with a lone surrogate escape as
  /// U+FFFD. Nothing while every line read decoded.
  [[nodiscard]] std::optional<std::string> skippedLine() override;

  /// Called on the reading thread, without the log's lock, before each branch read opens a
  /// segment file; lets a test hold a read part-way. Set it before the log is shared.
  void setBeforeSegmentRead(std::function<void(const AgentEventSegmentDescriptor&)> observer) {
    beforeSegmentRead_ = std::move(observer);
  }

  /// "%06d-<id>.jsonl": the zero-padded sequence (more digits past 999999), "-", the id.
  [[nodiscard]] static std::string segmentFilename(int64_t sequence, const AgentEventSegmentID& id);

 private:
  /// Appends `events` as a chain under `parentId` (the current leaf when absent), all of it or,
  /// when it fails, nothing; the lock is held.
  std::vector<AgentEventEntry> appendChain(std::vector<AgentEvent>& events,
                                           std::optional<AgentEventID> parentId);
  /// Makes the current segment one an append under `parentId` goes on in: open, with room, and
  /// ending in that parent. Else it is closed and the next one opens under `parentId`.
  void ensureWritableSegment(const std::optional<AgentEventID>& parentId);
  /// Whether the entry stored last in the segment (its header's base parent while it holds
  /// none) is `parentId`.
  [[nodiscard]] bool continuesSegment(const AgentEventSegmentDescriptor& descriptor,
                                      const std::optional<AgentEventID>& parentId) const;
  void createSegment(int64_t sequence, const std::optional<AgentEventSegmentID>& previousSegmentId,
                     const std::optional<AgentEventID>& baseParentId);
  /// Makes the file of a new segment with its header, neither listed nor made current.
  AgentEventSegmentDescriptor startSegment(
      int64_t sequence, const std::optional<AgentEventSegmentID>& previousSegmentId,
      const std::optional<AgentEventID>& baseParentId);
  /// Appends the segment's footer and gives where it starts.
  uint64_t closeSegment(const AgentEventSegmentDescriptor& descriptor);
  /// Appends through appender_, opening the descriptor's file when it is not the one open.
  uint64_t appendSegmentLine(const std::string& line,
                             const AgentEventSegmentDescriptor& descriptor);
  /// A segment's entries in file order, and the note on its first line that does not decode.
  struct SegmentEntries {
    std::vector<AgentEventEntry> entries;
    std::optional<std::string> skippedLine;
  };
  /// Touches no state of the log, so segments can be read on several threads at once. The
  /// newest segment is the one a writer may still cut. Decodes the segment's lines in one
  /// pass, holding only the part of the file around the line being decoded.
  [[nodiscard]] SegmentEntries readSegmentEntries(const AgentEventSegmentDescriptor& descriptor,
                                                  bool isNewest) const;
  /// readSegmentEntries, first telling the observer a branch read is about to open the file.
  [[nodiscard]] SegmentEntries readSegmentForBranch(const AgentEventSegmentDescriptor& descriptor,
                                                    bool isNewest) const;
  /// The segment's entry of an id, and the note on a line that does not decode.
  struct SegmentEntry {
    std::optional<AgentEventEntry> entry;
    std::optional<std::string> skippedLine;
    /// Whether more than one line of the segment holds the id.
    bool isRepeated = false;
  };
  /// The entry `id` in the segment's file: the one whose line starts at `start`, else the first,
  /// decoding only the lines that hold its text, after telling the observer a branch read is
  /// about to open the file.
  [[nodiscard]] SegmentEntry findSegmentEntry(const AgentEventSegmentDescriptor& descriptor,
                                              const AgentEventID& id, bool isNewest,
                                              std::optional<std::size_t> start) const;
  /// The record of the segment line `lineNumber` at `start` of `path`, characters that are
  /// none read as U+FFFD; nothing when the line is blank or does not decode even so.
  /// `skippedLine` notes the first repaired or skipped line.
  [[nodiscard]] static std::optional<AgentEventSegmentLine> decodeStoredLine(
      const std::filesystem::path& path, std::size_t start, int64_t lineNumber,
      std::string_view line, std::optional<std::string>& skippedLine);
  [[nodiscard]] std::vector<AgentEventEntry> loadSegmentEntries(
      const AgentEventSegmentDescriptor& descriptor);
  void noteSkippedLine(const std::optional<std::string>& note);
  [[nodiscard]] std::filesystem::path segmentPath(
      const AgentEventSegmentDescriptor& descriptor) const;
  [[nodiscard]] AgentEventSegmentDescriptor* findDescriptor(const AgentEventSegmentID& id);
  [[nodiscard]] std::vector<const AgentEventSegmentDescriptor*> descriptorsNewestFirst() const;
  /// Copies of the segment descriptors, newest first, taken under the lock.
  [[nodiscard]] std::vector<AgentEventSegmentDescriptor> snapshotNewestFirst();
  /// Where a branch goes on past a parent that no line of the log holds: the line of that
  /// parent was damaged, so the branch continues at its nearest intact ancestor. `joined` is
  /// nothing when no damaged line accounts for the parent; else the entry to go on from,
  /// itself nothing when the damaged entry was a root.
  struct DamagedParentJoin {
    std::optional<std::optional<AgentEventID>> joined;
    std::optional<std::string> skippedLine;
  };
  /// The join for `child`, whose parent `missing` no line holds: the damaged line that names
  /// `missing`, else the nearest damaged line before the child's; the branch goes on at the
  /// parent that line still names, else at the nearest intact entry before it (the leaf its
  /// append was made under, the base parent of its segment when it opens one). Reads every
  /// segment of `newestFirst`; touches no state of the log.
  [[nodiscard]] DamagedParentJoin joinPastDamagedParent(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, const AgentEventID& child,
      const AgentEventID& missing) const;
  /// What the joins of one walk found: the note on a damaged line, and the parents joined.
  struct JoinState {
    std::optional<std::string> skippedLine;
    std::unordered_set<std::string> joinedParents;
  };
  /// joinPastDamagedParent's entry to go on from; missingEntry when there is none. Nothing (the
  /// branch ends there) when `missing` was joined before in this walk: its links go round a
  /// loop.
  [[nodiscard]] std::optional<AgentEventID> joinOrThrow(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, const AgentEventID& child,
      const AgentEventID& missing, JoinState& state) const;
  /// The parent to walk on from when `child`'s parent `missing` is in no line, or missingEntry.
  using ParentJoiner = std::function<std::optional<AgentEventID>(const AgentEventID& child,
                                                                 const AgentEventID& missing)>;
  /// What a walk from a branch's tip found.
  struct BranchWalk {
    /// Oldest first.
    std::vector<AgentEventEntry> entries;
    std::optional<std::string> skippedLine;
    /// Whether the walk met a damaged line, a parent in no line, a line copied from another
    /// segment or an id it took before, where its entries are not to be trusted.
    bool metDamage = false;
  };
  /// Up to `count` entries of the branch that ends at `tip`, read newest first and stopping at
  /// the first damage it meets. Reads only the files `newestFirst` names and touches no state
  /// of the log; the segment of `newestSequence` is the log's newest.
  [[nodiscard]] BranchWalk walkBranch(const std::vector<AgentEventSegmentDescriptor>& newestFirst,
                                      int64_t newestSequence, const AgentEventID& tip,
                                      int64_t count) const;
  /// A part of a branch found at the end of one segment's file: its entries, newest first, and
  /// the parent of the oldest, where the branch goes on (nothing at its root).
  struct BranchTail {
    std::vector<AgentEventEntry> newestFirst;
    std::optional<AgentEventID> cursor;
  };
  /// Up to `count` entries of the branch from `cursor` back, read from the end of the segment's
  /// file and decoding only those entries; touches no state of the log. Each byte is read and
  /// scanned once, however far back the branch leads. Nothing wherever the whole read could
  /// answer otherwise (the branch goes on before the bytes read, or a line among them is
  /// damaged): the caller then reads the segment whole.
  [[nodiscard]] std::optional<BranchTail> readBranchTail(
      const AgentEventSegmentDescriptor& descriptor, const AgentEventID& cursor,
      int64_t count) const;
  /// walkBranch over a snapshot, with the lock held only around the note; nothing when the
  /// walk met damage.
  [[nodiscard]] std::optional<std::vector<AgentEventEntry>> readBranch(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, int64_t newestSequence,
      const AgentEventID& tip, int64_t count);
  /// Where one entry of a branch is stored: enough to decode it alone.
  struct BranchLine {
    AgentEventID id;
    int64_t segmentSequence = 0;
    std::size_t start = 0;
    int64_t lineNumber = 0;
  };
  using BranchLines = std::vector<BranchLine>;
  /// One entry line's links, as a walk along a branch reads them.
  struct Link {
    std::string id;
    std::optional<std::string> parentId;
    std::size_t start = 0;
    int64_t lineNumber = 0;
    /// The segment the line names when it is another than the one it lies in: a copy when that
    /// segment is one of the log's, else a line of a segment merged into this one.
    std::optional<std::string> otherSegmentId;
    /// The id the line just after it in its file names for it: the parent of an entry line, or
    /// the last entry of the segment's footer. An append goes on in a segment only under the
    /// entry stored last in it, so this is the line's own id unless one of them was changed.
    std::optional<std::string> followerParentId;
  };
  /// The links of one segment's entry lines in file order, and the note on its first line that
  /// does not decode.
  struct SegmentLinks {
    int64_t sequence = 0;
    AgentEventSegmentID id;
    std::vector<Link> links;
    /// The leaf the segment was opened under, as its header names it.
    std::optional<std::string> baseParentId;
    std::optional<std::string> skippedLine;
  };
  /// A line's place in the log: its segment's sequence and the line.
  using LinkPlace = std::pair<int64_t, const Link*>;
  /// Where the lines of some segments lie by the id they hold, and the lines and segments that
  /// name each id as their parent, in log order. Views into the segments' links.
  struct LinksIndex {
    /// The lines that name the segment they lie in.
    std::unordered_map<std::string_view, std::vector<LinkPlace>> linesById;
    /// The lines that name another segment.
    std::unordered_map<std::string_view, std::vector<LinkPlace>> otherLinesById;
    std::unordered_map<std::string_view, std::vector<LinkPlace>> childrenById;
    /// The first segment opened under each id.
    std::unordered_map<std::string_view, int64_t> firstBaseById;

    void add(const SegmentLinks& segment);
  };
  /// The line of an id where several hold it, and whether a line or segment names it as a
  /// parent.
  struct ChosenLine {
    std::optional<LinkPlace> line;
    bool hasChild = false;
  };
  /// The line that holds `id` in `indexes` (oldest first): a parent is appended before its
  /// children, so among the lines naming the segment they lie in (else those naming a segment
  /// that `isCopy` does not tell as a copy), the nearest before the first line or segment that
  /// names it as its parent, or the last where none does. An older line given the id in place
  /// lies further back; a line of it after its children is a copy. Where several lines hold it,
  /// one followed by a line naming as its parent an id no line holds is another entry's line
  /// given the id in place, and not taken while another is left. Nothing when every line of it
  /// lies after its children.
  [[nodiscard]] static ChosenLine chooseEntryLine(std::string_view id,
                                                  const std::vector<const LinksIndex*>& indexes,
                                                  const std::function<bool(const Link&)>& isCopy);
  /// The links of every segment but the newest, oldest first, and where the lines of each id
  /// lie. Such a segment is closed and never changes again, so it is scanned once for all the
  /// tips walked after, not once per tip. Immutable once built: walks share it without the lock.
  struct ClosedLinks {
    std::vector<std::shared_ptr<const SegmentLinks>> segments;
    LinksIndex index;
  };
  /// The lines of the branch that ends at `tip`, oldest first: the kept walk when it went to
  /// this tip, else a new one, which is kept.
  [[nodiscard]] std::shared_ptr<const BranchLines> branchLines(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, const AgentEventID& tip);
  /// The links of the closed segments of `newestFirst`: the kept ones, extended by the
  /// segments closed since, which are scanned now and kept.
  [[nodiscard]] std::shared_ptr<const ClosedLinks> closedLinksOf(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst);
  /// Scans one segment's lines for their links only; touches no state of the log.
  [[nodiscard]] SegmentLinks scanSegmentLinks(const AgentEventSegmentDescriptor& descriptor,
                                              bool isNewest) const;
  /// Walks the links from `tip` through `newest` (the newest segment's) and `closed`; touches
  /// no state of the log. An id's line is the one chooseEntryLine gives; one naming another of
  /// the log's segments is a copy, never read in the place of the line it copies, whichever
  /// segment it lies in. A
  /// parent in no line, or whose line does not lie before its child's, goes through `join`;
  /// throws missingEntry for a tip in no line.
  [[nodiscard]] static BranchLines walkBranchLines(const SegmentLinks& newest,
                                                   const ClosedLinks& closed,
                                                   const AgentEventID& tip,
                                                   const ParentJoiner& join);
  /// The entries of `lines`, in their order; a line that no longer decodes is left out and
  /// noted.
  [[nodiscard]] std::vector<AgentEventEntry> decodeBranchLines(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, const BranchLine* first,
      const BranchLine* last);
  /// The first `count` entries of `lines` from `first` on that still decode.
  [[nodiscard]] std::vector<AgentEventEntry> decodeBranchLinesFrom(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, const BranchLines& lines,
      std::size_t first, int64_t count);
  /// The last `count` entries of `lines` before `end` that still decode, in their order.
  [[nodiscard]] std::vector<AgentEventEntry> decodeBranchLinesBefore(
      const std::vector<AgentEventSegmentDescriptor>& newestFirst, const BranchLines& lines,
      std::size_t end, int64_t count);
  /// The entries of the last clean read from a branch's tip, oldest first, and whether they
  /// reach the branch's root.
  struct KeptBranch {
    std::vector<AgentEventEntry> entries;
    bool reachesRoot = false;
  };
  /// The last `count` entries of the branch that ends at `tip`, when the kept read holds them.
  [[nodiscard]] std::optional<std::vector<AgentEventEntry>> keptBranchPage(const AgentEventID& tip,
                                                                           int64_t count);
  /// Keeps a clean read of `count` entries from a tip, unless the segment files it may come
  /// from hold more than the bytes kept at the most.
  void keepBranch(const std::vector<AgentEventSegmentDescriptor>& newestFirst,
                  const std::vector<AgentEventEntry>& entries, int64_t count);
  enum class ManifestWrite { durable, lazy };
  void persistManifest(ManifestWrite write);
  /// Whether the manifest file holds exactly `bytes`; false when it cannot be read.
  [[nodiscard]] bool isStoredManifest(std::string_view bytes) const;
  [[nodiscard]] std::string encodeManifest();
  // Takes the directory's lock for writing, rereading what another writer left; throws
  // openElsewhere while one still holds it.
  void claimWriting();
  // As the writer: takes the stored manifest, counting the entries it does not list yet, or
  // rebuilds it from the segment files when none is stored, it does not decode, or it says
  // what the files do not bear out.
  void adoptStoredStateAsWriter();
  // Whether every file under a segment's name that is one of this log's is listed, and every
  // listed segment has its file, under a name of the log's own making.
  [[nodiscard]] bool matchesSegmentFiles() const;
  // The header of the file that has the name of segment `sequence`, `id`, when it heads that
  // segment of this log; nothing for a file that is gone, unheaded or another's.
  [[nodiscard]] std::optional<AgentEventSegmentHeader> readOwnHeader(
      int64_t sequence, const AgentEventSegmentID& id) const;
  // Whether the segments are numbered in order and the current one is the newest.
  [[nodiscard]] bool hasConsistentCursor() const;
  // Whether a line of a listed segment other than `current` holds one of `ids`.
  [[nodiscard]] bool isHeldInOtherSegment(const std::vector<AgentEventID>& ids,
                                          const AgentEventSegmentDescriptor& current) const;
  // Whether a line of a listed segment before the current one holds the leaf's entry, or
  // there is no leaf.
  [[nodiscard]] bool isLeafInOlderSegment() const;
  // What a stored manifest said of where the log stood when it was written: the leaf, and the
  // descriptor of the segment then current.
  struct StoredPlace {
    std::optional<AgentEventID> leaf;
    std::optional<AgentEventSegmentDescriptor> current;
  };
  // What a manifest that no longer decodes still shows of its place.
  [[nodiscard]] static StoredPlace placeInDamagedManifest(std::string_view bytes);
  // Rebuilds the manifest from the segment files, keeping the leaf `stored` names where the
  // person moved to it.
  void rebuildManifestFromSegments(const StoredPlace& stored);
  // A reader's view of what the writer has stored since; a writer's own manifest is current.
  void refreshIfReading();
  // Replaces the in-memory manifest with the stored one; false when none is stored.
  [[nodiscard]] bool readStoredManifest();
  // What the current segment's file holds beside what the manifest counts: as many lines,
  // more (appended since it was written), or fewer, the file cut or gone.
  enum class StoredTail { asListed, extended, damaged };
  struct CurrentSegmentScan {
    StoredTail tail = StoredTail::asListed;
    // Whether one of its lines holds the leaf's entry.
    bool holdsLeaf = false;
  };
  // Counts the current segment's entries that the stored manifest does not (appended since
  // it was written), so the next append continues after them.
  [[nodiscard]] CurrentSegmentScan countUnlistedEntries();
  // Stores the manifest that counted unlisted entries; kept in memory when the disk refuses.
  void persistRecoveredManifest();

  std::filesystem::path root_;
  int64_t maxEntriesPerSegment_;
  std::mutex operationMutex_;
  platform::FileDescriptor directory_;
  bool isWriter_ = false;
  // Set by releaseWriteLock: a write then fails rather than take the lock by itself.
  bool isHeldBack_ = false;
  // Whether an append has landed since the manifest was last written.
  bool hasUnsavedAppends_ = false;
  std::optional<std::string> skippedLine_;
  AgentEventLogManifest manifest_;
  /// The segment file this writer last appended to, kept open for the next append, its path,
  /// and where its last line ends.
  platform::FileDescriptor appender_;
  AgentEventSegmentID appenderSegmentId_;
  std::filesystem::path appenderPath_;
  std::optional<uint64_t> appenderEnd_;
  /// The lines being appended, kept so that each append need not grow a buffer of its own.
  static constexpr std::size_t kKeptLinesCapacity = 64 * 1024;
  std::string lines_;
  // The encoded descriptors of the first `encodedClosedSegments_` segments, comma-separated.
  std::string closedSegmentsJson_;
  std::size_t encodedClosedSegments_ = 0;
  std::function<void(const AgentEventSegmentDescriptor&)> beforeSegmentRead_;
  /// The last branch walked by a read from the start: its tip and its lines.
  std::optional<std::pair<AgentEventID, std::shared_ptr<const BranchLines>>> branchLinesCache_;
  /// The closed segments' links scanned so far; replaced whole when more segments close.
  std::shared_ptr<const ClosedLinks> closedLinks_;
  /// Guarded by operationMutex_; let go at the next append. An opening session reads its newest
  /// entries several times over (its stores reconciled, its history folded, the transcript's
  /// first page); a branch's entries never change, so each read after the first is answered
  /// here rather than by decoding entries of megabytes again.
  std::shared_ptr<const KeptBranch> keptBranch_;
};

}  // namespace brivel::agent
