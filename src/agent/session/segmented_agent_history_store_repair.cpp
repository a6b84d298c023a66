// Opening a segmented history: reading its documents and mending, from the segment files,
// whatever a crash, an unsynced write or a damaged document left them lacking.

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/agent_history_index.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_entry.hpp"
#include "platform/file/file_contents.hpp"

namespace brivel::agent {
namespace {

/// Header and footer lines are a few hundred bytes; anything longer is no line the store wrote.
constexpr uint64_t kBoundaryLineLimit = 64 * 1024;

/// A footer the store writes takes a few hundred bytes: this much of a file's end nearly always
/// holds it whole, and opening reads the end of every closed segment.
constexpr uint64_t kFooterTailGuess = 4 * 1024;

// An index is read in parts at once from a few megabytes on (ten thousand records or so):
// below that, starting a thread costs about what it would save.
constexpr std::size_t kIndexBytesPerPart = 2 << 20;
// Each part's table is joined to the first on one thread, which bounds what more parts save.
constexpr std::size_t kMaxIndexParts = 4;
// How far ahead a walk of the rows in stored order asks for the row it will read.
constexpr std::size_t kRepairRowsAhead = 16;

/// A segment's footer line and where it starts in the file.
struct FoundFooter {
  AgentHistorySegmentFooter footer;
  uint64_t start = 0;
};

/// The segment's last line when it is a footer; nothing for a missing file or any other end.
std::optional<FoundFooter> readSegmentFooter(const std::filesystem::path& path) {
  const auto length = history_files::fileLength(path);
  if (!length || *length == 0) return std::nullopt;
  auto start = *length - std::min(*length, kFooterTailGuess);
  auto tail = history_files::readRange(path, start, kFooterTailGuess);
  if (tail.empty() || tail.back() != '\n') return std::nullopt;
  auto previous = tail.rfind('\n', tail.size() - 2);
  if (previous == std::string::npos && start != 0) {
    // A last line longer than the guess: read as far back as a boundary line may reach.
    start = *length - std::min(*length, kBoundaryLineLimit);
    tail = history_files::readRange(path, start, kBoundaryLineLimit);
    if (tail.empty() || tail.back() != '\n') return std::nullopt;
    previous = tail.rfind('\n', tail.size() - 2);
  }
  if (previous == std::string::npos && start != 0) return std::nullopt;
  const auto lineStart = previous == std::string::npos ? 0 : previous + 1;
  try {
    auto line = decodeSegmentLine(std::string_view(tail).substr(lineStart));
    if (auto* footer = std::get_if<AgentHistorySegmentFooter>(&line.value)) {
      return FoundFooter{.footer = std::move(*footer), .start = start + lineStart};
    }
  } catch (const platform::JsonDecodingError&) {
  }
  return std::nullopt;
}

/// The ends of every segment but the last, read on a thread of its own while the index is read:
/// opening and reading the end of each of a long history's tens of closed segments took a
/// millisecond or two after the index, and needs nothing from it. A closed segment's file does
/// not change, so reading it early reads what the check would have read; what a read threw is
/// kept and thrown again only where the check would have made that read.
class ClosedSegmentEnds {
 public:
  ClosedSegmentEnds(const std::filesystem::path& root,
                    const std::vector<AgentHistorySegmentDescriptor>& segments) {
    if (segments.size() < 2) return;
    std::vector<std::pair<std::filesystem::path, AgentHistorySegmentID>> files;
    files.reserve(segments.size() - 1);
    for (std::size_t position = 0; position + 1 < segments.size(); ++position) {
      files.emplace_back(root / segments[position].path, segments[position].id);
    }
    ends_.resize(files.size());
    try {
      reader_ = std::jthread([this, files = std::move(files)] { readAll(files); });
    } catch (const std::system_error&) {
      // No thread to spare: the ends are read here, before the index.
      readAll(files);
    }
  }

  /// Whether the file of the segment at `position` in the manifest, which is not the last, still
  /// ends with the segment's own footer right after `indexedExtent`, the end of the last line
  /// the index places in it, so that opening need not read those lines.
  bool isIntact(std::size_t position, uint64_t indexedExtent) {
    if (reader_.joinable()) reader_.join();
    const auto& end = ends_.at(position);
    if (end.lengthError) std::rethrow_exception(end.lengthError);
    if (!end.length || *end.length < indexedExtent) return false;
    if (end.footerError) std::rethrow_exception(end.footerError);
    return end.footerStart == indexedExtent;
  }

 private:
  struct End {
    std::optional<uint64_t> length;
    /// Where the segment's own footer starts, when the file ends with it.
    std::optional<uint64_t> footerStart;
    std::exception_ptr lengthError;
    std::exception_ptr footerError;
  };

  void readAll(const std::vector<std::pair<std::filesystem::path, AgentHistorySegmentID>>& files) {
    for (std::size_t position = 0; position < files.size(); ++position) {
      const auto& [path, id] = files[position];
      auto& end = ends_[position];
      try {
        end.length = history_files::fileLength(path);
      } catch (...) {
        end.lengthError = std::current_exception();
      }
      if (!end.length) continue;
      try {
        const auto found = readSegmentFooter(path);
        if (found && found->footer.segmentId == id) end.footerStart = found->start;
      } catch (...) {
        end.footerError = std::current_exception();
      }
    }
  }

  std::vector<End> ends_;
  /// Last, so that it is joined before the ends it fills go.
  std::jthread reader_;
};

/// The header line a segment file begins with, when it is one.
std::optional<AgentHistorySegmentHeader> readSegmentHeader(const std::filesystem::path& path) {
  const auto head = history_files::readRange(path, 0, kBoundaryLineLimit);
  const auto newline = head.find('\n');
  if (newline == std::string::npos) return std::nullopt;
  try {
    auto line = decodeSegmentLine(std::string_view(head).substr(0, newline + 1));
    if (auto* header = std::get_if<AgentHistorySegmentHeader>(&line.value)) {
      return std::move(*header);
    }
  } catch (const platform::JsonDecodingError&) {
  }
  return std::nullopt;
}

/// Whether `root` holds a segment file, named as its own header says, that the manifest does not
/// list. A crash between writing a new segment and naming it in the manifest leaves one, and so
/// does a power loss that takes the manifest's write but keeps the segment's lines: no read
/// would reach its entries. A file of the store's form that its header does not name, or that
/// names another history, is no segment of this store, and is passed over.
bool hasUnlistedSegment(const std::filesystem::path& root, const AgentHistoryManifest& manifest) {
  for (const auto& name : history_files::fileNames(root)) {
    if (!history_coding::isSegmentFileName(name)) continue;
    const bool isListed = std::any_of(
        manifest.segments.begin(), manifest.segments.end(),
        [&name](const AgentHistorySegmentDescriptor& listed) { return listed.path == name; });
    if (isListed) continue;
    const auto header = readSegmentHeader(root / name);
    if (header && header->historyId == manifest.historyId &&
        SegmentedAgentHistoryStore::segmentFilename(header->sequence, header->id) == name) {
      return true;
    }
  }
  return false;
}

/// Whether a segment file the manifest lists is gone. Its records would fail every read of
/// their entries and, for the newest, every append; the segments still there say the rest.
bool hasMissingSegment(const std::filesystem::path& root, const AgentHistoryManifest& manifest) {
  return std::any_of(manifest.segments.begin(), manifest.segments.end(),
                     [&root](const AgentHistorySegmentDescriptor& descriptor) {
                       std::error_code error;
                       return !std::filesystem::exists(root / descriptor.path, error) && !error;
                     });
}

/// The member `"<key>":<id as a JSON string>` as the store writes it.
std::string idMember(std::string_view key, const std::string& id) {
  // Ids are plain text almost always; only others go through the encoder's escaping.
  const bool isPlain = std::none_of(id.begin(), id.end(), [](char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || character == '"' || character == '\\' || character == '/';
  });
  std::string member = "\"";
  member += key;
  member += "\":";
  if (isPlain) {
    member.push_back('"');
    member += id;
    member.push_back('"');
  } else {
    member += history_coding::encodeDocument(Json(id));
  }
  return member;
}

/// Whether an entry line, as the store writes it, holds the entry `id` under `parentId`. A
/// cheap test of the bytes, so that checking the lines the index places costs no decoding; a
/// line it is not sure of (a root whose data holds a "parentId" key of its own) is decoded.
bool isEntryLineOf(std::string_view line, const std::string& id,
                   const std::optional<std::string_view>& parentId) {
  constexpr std::string_view kEntryLinePrefix = "{\"entry\":{";
  constexpr std::string_view kEntryLineSuffix = "\"type\":\"entry\"}\n";
  if (!line.starts_with(kEntryLinePrefix) || !line.ends_with(kEntryLineSuffix)) return false;
  if (line.find(idMember("id", id)) == std::string_view::npos) return false;
  // An edited parent is taken from the line, so that outlines and bodies agree.
  if (!parentId) return line.find("\"parentId\":") == std::string_view::npos;
  return line.find(idMember("parentId", std::string(*parentId))) != std::string_view::npos;
}

/// Whether the segments are numbered in the order they were made and the current one is the
/// newest, the only one that takes entries. A manifest that says otherwise (no current segment
/// beside listed ones, or a closed one as current) would have the next append open a second
/// segment 0 or write after a closed segment's footer, and the branch through it could no
/// longer be walked.
bool hasConsistentCursor(const AgentHistoryManifest& manifest) {
  const auto& segments = manifest.segments;
  for (std::size_t position = 1; position < segments.size(); ++position) {
    if (segments[position].sequence <= segments[position - 1].sequence) return false;
  }
  if (segments.empty()) return !manifest.currentSegmentId;
  return manifest.currentSegmentId == segments.back().id;
}

/// Whether every segment the manifest lists has the file name the store gives it. The
/// documents steer which files are read and written, so any other name (one that could leave
/// this directory, or another file's) is damage: no path is built from it, and the manifest is
/// rebuilt from the segment files present.
bool namesOwnSegmentFiles(const AgentHistoryManifest& manifest) {
  return std::all_of(manifest.segments.begin(), manifest.segments.end(),
                     [](const AgentHistorySegmentDescriptor& descriptor) {
                       return history_coding::isSegmentFileName(descriptor.path) &&
                              descriptor.path == SegmentedAgentHistoryStore::segmentFilename(
                                                     descriptor.sequence, descriptor.id);
                     });
}

}  // namespace

void SegmentedAgentHistoryStore::load() {
  skippedRepair_.reset();
  lastAppendedId_.clear();
  unwrittenIds_.clear();
  indexFileRecords_ = 0;
  additionRecords_ = 0;
  isIndexRewriteDue_ = false;
  bool isManifestRebuilt = false;
  const auto bytes = platform::readFileIfExists(manifestURL(), history_files::kMaxStoredFileBytes);
  try {
    if (!bytes) throw platform::JsonDecodingError::dataCorrupted("No manifest.");
    manifest_ = platform::decode<AgentHistoryManifest>(history_coding::decodeDocument(*bytes));
    isManifestRebuilt = !hasConsistentCursor(manifest_) || !namesOwnSegmentFiles(manifest_);
  } catch (const platform::JsonDecodingError&) {
    isManifestRebuilt = true;
  }
  if (isManifestRebuilt) {
    // The manifest only sums up the segment files, whose own lines say the rest; nothing of a
    // damaged one is kept, and it is rebuilt before any append can act on it.
    manifest_ = rebuildManifest();
  }
  if (!isManifestRebuilt &&
      (hasMissingSegment(root_, manifest_) || hasUnlistedSegment(root_, manifest_))) {
    isManifestRebuilt = true;
    manifest_ = rebuildManifest();
  }
  // The store gives its index one name. Any other could name a segment or the manifest, which
  // a write of the index would replace, so such a manifest is damaged: the index is built
  // again from the segments under its own name, and nothing is read from the file named.
  const bool isIndexNameDamaged = manifest_.indexPath != newManifest_.indexPath;
  if (isIndexNameDamaged) manifest_.indexPath = newManifest_.indexPath;
  loadIndexOrRebuild(isManifestRebuilt || isIndexNameDamaged);
  if (isManifestRebuilt || isIndexNameDamaged) {
    tryRepair(&SegmentedAgentHistoryStore::persistManifest);
  }
}

AgentHistoryManifest SegmentedAgentHistoryStore::rebuildManifest() const {
  auto manifest = newManifest_;
  struct FoundSegment {
    AgentHistorySegmentHeader header;
    std::string name;
  };
  std::vector<FoundSegment> found;
  for (auto& name : history_files::fileNames(root_)) {
    if (!history_coding::isSegmentFileName(name)) continue;
    auto header = readSegmentHeader(root_ / name);
    // A file whose header does not name it is no segment of this store.
    if (!header || segmentFilename(header->sequence, header->id) != name) continue;
    found.push_back(FoundSegment{.header = std::move(*header), .name = std::move(name)});
  }
  // Another session's segment copied in under its own name is no part of this history, or its
  // conversation would become this one's. The history is the session's own, whose id is the
  // session's; when no segment names it (a history stored under an id the session no longer
  // gives), the one most segments name.
  const auto isOther = [&manifest](const FoundSegment& segment) {
    return segment.header.historyId != manifest.historyId;
  };
  if (std::all_of(found.begin(), found.end(), isOther)) {
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& segment : found) ++counts[segment.header.historyId];
    const auto most = std::max_element(
        found.begin(), found.end(), [&counts](const auto& left, const auto& right) {
          return std::pair(counts[left.header.historyId], right.header.historyId) <
                 std::pair(counts[right.header.historyId], left.header.historyId);
        });
    if (most != found.end()) manifest.historyId = most->header.historyId;
  }
  std::erase_if(found, isOther);
  if (found.empty()) return manifest;
  std::sort(found.begin(), found.end(), [](const FoundSegment& left, const FoundSegment& right) {
    return std::pair(left.header.sequence, left.header.createdAt) <
           std::pair(right.header.sequence, right.header.createdAt);
  });
  manifest.sessionId = found.front().header.sessionId;
  for (const auto& segment : found) {
    const auto end = readSegmentFooter(root_ / segment.name);
    const auto* footer = end ? &end->footer : nullptr;
    manifest.segments.push_back(AgentHistorySegmentDescriptor{
        .id = segment.header.id,
        .sequence = segment.header.sequence,
        .previousSegmentId = segment.header.previousSegmentId,
        .firstEntryId = std::nullopt,
        .lastEntryId = std::nullopt,
        .entryCount = 0,
        .path = segment.name,
        .createdAt = segment.header.createdAt,
        .closedAt = footer != nullptr && footer->segmentId == segment.header.id
                        ? std::optional(footer->closedAt)
                        : std::nullopt,
    });
    manifest.updatedAt = std::max(manifest.updatedAt, segment.header.createdAt);
  }
  manifest.currentSegmentId = manifest.segments.back().id;
  // A newest segment without entries was opened under the tip its header names; one with
  // entries has its last as the tip once it is scanned.
  manifest.currentLeaf = found.back().header.baseParentId;
  return manifest;
}

void SegmentedAgentHistoryStore::loadIndexOrRebuild(bool isManifestRebuilt) {
  ClosedSegmentEnds closedEnds(root_, manifest_.segments);
  bool isTrusted = false;
  bool hasIndexFile = false;
  bool areAdditionsDamaged = false;
  bool areAdditionsInDoubt = false;
  if (!isManifestRebuilt) {
    try {
      // The text goes as soon as it is read: at tens of thousands of entries it is megabytes.
      auto bytes = history_files::mapReplacedFile(indexURL());
      hasIndexFile = bytes.has_value();
      if (bytes) {
        index_.clear();
        // About 250 bytes of document a record, two ids of about 40 bytes in each: room made
        // at once spares the table growing, and copying itself, as it fills. Room that stays
        // unused costs no memory, as pages are given only when first written.
        const auto size = bytes->view().size();
        index_.reserve(size / 250, size / 2);
        // A long history's index is read in parts at once, each into a table of its own that
        // then joins this one: reading it is most of a long session's open.
        const auto partCount =
            std::min({size / kIndexBytesPerPart + 1, kMaxIndexParts,
                      std::max<std::size_t>(std::thread::hardware_concurrency(), 1)});
        std::vector<AgentHistoryIndexTable> parts(partCount - 1);
        // Each part makes its room as it meets its first record, on the thread that reads it:
        // made here, one after another, the fresh pages of every part were faulted in before
        // any reading began.
        std::vector<char> hasRoom(partCount, 0);
        // A record filed under another id than its own is damage, like a segment given two
        // names: the index is then rebuilt from the segments. Each part notes its own.
        std::vector<char> strayInPart(partCount, 0);
        const auto addToPart = [&](std::size_t part, std::string_view key,
                                   AgentHistoryIndexRecord&& record) {
          if (key != record.id) {
            strayInPart[part] = 1;
            return;
          }
          auto& table = part == 0 ? index_ : parts[part - 1];
          if (part != 0 && hasRoom[part] == 0) {
            table.reserve(size / 250 / partCount, size / 2 / partCount);
            hasRoom[part] = 1;
          }
          (void)table.insertOrAssign(record);
        };
        const auto add = [&addToPart](std::string_view key, AgentHistoryIndexRecord&& record) {
          addToPart(0, key, std::move(record));
        };
        if (const auto version = readStoredIndexRecords(bytes->view(), partCount, addToPart)) {
          index_.version = *version;
          for (const auto& part : parts) index_.insertOrAssignAll(part);
        } else {
          // Not in the encoder's form: read by the general decoder, which also reports errors.
          index_.clear();
          std::fill(strayInPart.begin(), strayInPart.end(), 0);
          const auto whole = decodeAgentHistoryIndexDocument(bytes->view());
          index_.version = whole.version;
          for (const auto& [key, record] : whole.entries) add(key, AgentHistoryIndexRecord(record));
        }
        parts = {};
        bytes.reset();
        indexFileRecords_ = index_.size();
        AgentHistoryIndexAdditions read;
        const auto cutShort = history_files::readLinesInBlocks(
            indexAdditionsURL(), history_files::kMaxStoredFileBytes, [&](std::string_view lines) {
              const auto block = readIndexAdditions(lines, add);
              read.recordCount += block.recordCount;
              read.isDamaged = read.isDamaged || block.isDamaged;
            });
        if (cutShort) {
          additionRecords_ = read.recordCount;
          // A line cut short is what a kill leaves; any other damage leaves the whole file in
          // doubt, and nothing read from it may be written back. Either way the next write
          // of the index is a whole one, which leaves the file behind.
          areAdditionsDamaged = read.isDamaged || !cutShort->empty();
          areAdditionsInDoubt = read.isDamaged;
        }
        const bool hasStrayRecord =
            std::find(strayInPart.begin(), strayInPart.end(), 1) != strayInPart.end();
        // Every segment the records name is one the manifest lists, under the same name: a
        // record of any other came from elsewhere, and no scan of a listed segment drops it.
        const auto isListed = [this](const AgentHistoryIndexTable::Segment& segment) {
          return std::any_of(manifest_.segments.begin(), manifest_.segments.end(),
                             [&segment](const AgentHistorySegmentDescriptor& descriptor) {
                               return descriptor.id == segment.id &&
                                      descriptor.path == segment.path;
                             });
        };
        isTrusted = !hasStrayRecord && !areAdditionsInDoubt && !index_.hasConflictingSegments() &&
                    std::all_of(index_.segments().begin(), index_.segments().end(), isListed);
      }
    } catch (const platform::JsonDecodingError&) {
      // A damaged index is only a cache of the segment lines: it is rebuilt below.
      isTrusted = false;
    }
  }
  bool isIndexChanged = !isTrusted || areAdditionsDamaged;
  isIndexRewriteDue_ = isIndexChanged;
  if (!isTrusted) {
    index_.clear();
    index_.version = manifest_.indexVersion;
    indexFileRecords_ = 0;
    additionRecords_ = 0;
  }

  struct IndexedSpan {
    int64_t count = 0;
    uint64_t extent = 0;
    /// Whether the byte ranges the index places in the segment overlap or leave a gap between
    /// them: each entry line follows the one before, so such records cannot all hold up (one
    /// was moved onto another entry's line, or given a wrong length).
    bool hasOverlap = false;
  };
  // By the segment's place in the index, which names each segment once. The rows in stored
  // order give each segment's ranges by offset, so that an overlap is one with the range
  // before it in the same segment.
  std::vector<IndexedSpan> spans(index_.segments().size());
  {
    std::vector<const AgentHistoryIndexTable::Row*> previous(spans.size(), nullptr);
    const auto rows = index_.rows();
    const auto& order = index_.storedOrder();
    for (std::size_t place = 0; place < order.size(); ++place) {
      // Rows lie in id order: each is asked of memory ahead, as in visitOutlines.
      if (place + kRepairRowsAhead < order.size())
        __builtin_prefetch(&rows[order[place + kRepairRowsAhead]]);
      const auto* row = &rows[order[place]];
      auto& span = spans[row->segment];
      ++span.count;
      span.extent = std::max(span.extent, row->byteOffset + row->byteLength);
      if (const auto* before = previous[row->segment];
          before != nullptr && row->byteOffset != before->byteOffset + before->byteLength) {
        span.hasOverlap = true;
      }
      previous[row->segment] = row;
    }
  }
  std::unordered_map<std::string, IndexedSpan> indexed;
  for (std::size_t place = 0; place < spans.size(); ++place) {
    indexed.emplace(index_.segments()[place].id.rawValue, spans[place]);
  }
  spans = {};

  // The last segment is always checked: its records reach the index files only when it
  // closes or the store goes, so after a crash the open segment holds entries only it knows,
  // and a power loss can take lines the index still places. Records a kill kept from the
  // index files show as counts in the manifest that the index falls short of. An earlier
  // segment is read when the manifest and the index disagree about it, when two of its records
  // overlap, when it no longer ends with its footer or is shorter than the index says, or when
  // the index had to be rebuilt.
  std::vector<AgentHistorySegmentID> scanned;
  bool isLastScanned = false;
  int64_t lastCountInManifest = 0;
  std::optional<std::string> lastEntryInManifest;
  const auto sizeBefore = index_.size();
  std::unordered_map<std::string, AgentHistoryIndexRecord> linesElsewhere;
  const auto lostBefore = manifest_.lostEntryParents;
  // Where the newest entry the manifest names lay before the scans, in case its own line is
  // what was lost: an entry at or past that place was appended after it.
  std::optional<std::pair<uint32_t, uint64_t>> namedPlace;
  if (!manifest_.segments.empty() && manifest_.segments.back().lastEntryId) {
    if (const auto* named = index_.find(*manifest_.segments.back().lastEntryId)) {
      namedPlace.emplace(named->segment, named->byteOffset);
    }
  }
  for (std::size_t position = 0; position < manifest_.segments.size(); ++position) {
    const auto descriptor = manifest_.segments[position];
    const bool isLast = position + 1 == manifest_.segments.size();
    auto& span = indexed[descriptor.id.rawValue];
    if (isTrusted && !isLast && span.count == descriptor.entryCount && !span.hasOverlap &&
        closedEnds.isIntact(position, span.extent)) {
      continue;
    }
    auto added = scanSegment(descriptor, isLast, linesElsewhere);
    if (!added) continue;
    scanned.push_back(descriptor.id);
    if (!added->empty()) isIndexChanged = true;
    if (isLast) {
      isLastScanned = true;
      lastCountInManifest = descriptor.entryCount;
      lastEntryInManifest = descriptor.lastEntryId;
    }
  }
  // An entry whose record was moved into another segment loses that record when the other
  // segment is scanned; its own line, met while scanning its segment, stands in.
  for (auto& [id, record] : linesElsewhere) {
    if (index_.contains(id)) continue;
    addRecord(record);
    isIndexChanged = true;
  }
  if (index_.size() != sizeBefore) isIndexChanged = true;
  // An entry held again (its line found in another segment) is no longer lost.
  std::erase_if(manifest_.lostEntryParents,
                [this](const auto& lost) { return index_.contains(lost.first); });
  // Once the index is written without the lost records, the manifest alone keeps their
  // parents: it is written first, so that no kill between the two writes forgets them.
  const bool hasNewLostEntries = manifest_.lostEntryParents != lostBefore;

  const auto before = manifest_;
  refreshDescriptors(scanned);
  // Lines past the count the manifest last recorded were appended after its last write, so the
  // newest of them was the tip when the store stopped, whether or not the index had them. A
  // count past the lines the segment holds is damage (or lines lost) and hides nothing: lines
  // after the last entry the manifest names were appended after it all the same.
  const auto hasLinesPastManifest = [&](const AgentHistorySegmentDescriptor& last) {
    if (last.entryCount > lastCountInManifest) return true;
    // Equal counts prove nothing: as many lines as were appended since may have been lost.
    if (!lastEntryInManifest || !last.lastEntryId) return false;
    const auto* newest = index_.find(*last.lastEntryId);
    if (newest == nullptr) return false;
    if (const auto* named = index_.find(*lastEntryInManifest)) {
      return named->segment == newest->segment && named->byteOffset < newest->byteOffset;
    }
    // Removing the named entry's line moves the next one onto its place.
    return namedPlace && index_.segments()[namedPlace->first].id == index_.segmentOf(*newest).id &&
           newest->byteOffset >= namedPlace->second;
  };
  if (!manifest_.segments.empty() && isLastScanned &&
      hasLinesPastManifest(manifest_.segments.back())) {
    const auto& lastId = manifest_.segments.back().lastEntryId;
    if (const auto* last = lastId ? index_.find(*lastId) : nullptr) {
      manifest_.currentLeaf = lastId;
      manifest_.updatedAt = last->timestamp;
    }
  }
  // A tip whose line was lost moves to the entry it hung under, as far as the lost records
  // tell; else to the newest entry still stored.
  if (manifest_.currentLeaf && !index_.contains(*manifest_.currentLeaf)) {
    if (auto join = joinOfLostEntry(*manifest_.currentLeaf, *manifest_.currentLeaf);
        join && join->ancestorId) {
      manifest_.currentLeaf = std::move(join->ancestorId);
    }
  }
  if (manifest_.currentLeaf && !index_.contains(*manifest_.currentLeaf)) {
    const AgentHistoryIndexTable::Row* newest = nullptr;
    const auto placeOf = [this](const AgentHistoryIndexTable::Row& row) {
      return std::pair(index_.segmentOf(row).sequence, row.byteOffset);
    };
    // Of rows at one place (a damaged index) the one of the least id, whatever their order.
    for (const auto& row : index_.rows()) {
      if (newest == nullptr || placeOf(row) > placeOf(*newest) ||
          (placeOf(row) == placeOf(*newest) && index_.idOf(row) < index_.idOf(*newest))) {
        newest = &row;
      }
    }
    manifest_.currentLeaf =
        newest == nullptr ? std::nullopt : std::optional<std::string>(index_.idOf(*newest));
  }
  const bool isManifestDue = (hasNewLostEntries || !(manifest_ == before)) && !isManifestRebuilt;
  if (isManifestDue && hasNewLostEntries) tryRepair(&SegmentedAgentHistoryStore::persistManifest);
  if (isIndexChanged || !hasIndexFile) {
    tryRepair(&SegmentedAgentHistoryStore::persistIndexRecords);
  }
  if (isManifestDue && !hasNewLostEntries) tryRepair(&SegmentedAgentHistoryStore::persistManifest);
}

std::optional<std::vector<std::string>> SegmentedAgentHistoryStore::scanSegment(
    const AgentHistorySegmentDescriptor& descriptor, bool isLast,
    std::unordered_map<std::string, AgentHistoryIndexRecord>& linesElsewhere) {
  const auto path = root_ / descriptor.path;
  const auto bytes = platform::readFileIfExists(path, history_files::kMaxStoredFileBytes);
  // A missing file is reported by every read of its entries, so their records stay.
  if (!bytes) return std::nullopt;
  // Offset to (length, id) of the records in this file; copies, as records may be replaced.
  std::unordered_map<uint64_t, std::pair<uint64_t, std::string>> placed;
  // The parent each of those records names, by id.
  std::unordered_map<std::string, std::optional<std::string>> placedParents;
  // Rows are matched to the segment by its place in the index: comparing its id, a long
  // text, for every row of a long history made this loop the bulk of opening.
  const auto place = index_.segmentPlace(descriptor.id);
  for (const auto& row : index_.rows()) {
    if (row.segment != place) continue;
    // Of records at one offset (a damaged index) the one of the least id, whatever their order.
    const auto id = index_.idOf(row);
    const auto [slot, isNew] = placed.try_emplace(row.byteOffset, row.byteLength, id);
    if (!isNew && id < slot->second.second) slot->second = std::pair(row.byteLength, id);
    const auto parent = index_.parentOf(row);
    placedParents.insert_or_assign(std::string(id),
                                   parent ? std::optional<std::string>(*parent) : std::nullopt);
  }
  std::unordered_set<std::string> confirmed;
  std::vector<std::string> added;
  std::size_t position = 0;
  while (position < bytes->size()) {
    const auto newline = bytes->find('\n', position);
    if (newline == std::string::npos) {
      // Every line ends with its line feed, so a tail without one is a write cut short, or
      // one still under way in the writer. Only the writer cuts it off, so that its next
      // append starts on a line of its own.
      if (isLast && mayRepair()) {
        try {
          history_files::truncateFile(path, position);
        } catch (const std::exception& error) {
          noteSkippedRepair(error);
        }
      }
      break;
    }
    auto lineStart = position;
    auto lineBytes = std::string_view(*bytes).substr(position, newline + 1 - position);
    position = newline + 1;
    // Lines the index places (same offset and length, holding its entry) need no decoding, so
    // the check of the last segment on every open stays cheap.
    const auto found = placed.find(lineStart);
    if (found != placed.end() && found->second.first == lineBytes.size() &&
        isEntryLineOf(lineBytes, found->second.second, placedParents.at(found->second.second))) {
      confirmed.insert(found->second.second);
      continue;
    }
    // Blocks a power loss left unwritten read as zeros; a line after them is still whole.
    if (const auto zero = lineBytes.rfind('\0'); zero != std::string_view::npos) {
      lineStart += zero + 1;
      lineBytes.remove_prefix(zero + 1);
    }
    AgentHistorySegmentLine line;
    try {
      line = decodeStoredLine(lineBytes);
    } catch (const platform::JsonDecodingError&) {
      // A damaged line inside the file loses only itself; later lines are still read.
      continue;
    }
    const auto* entryLine = std::get_if<AgentHistorySegmentEntry>(&line.value);
    if (entryLine == nullptr) continue;
    const auto& id = entryLine->entry.id();
    const auto* stored = index_.find(id);
    // The first line of an id is its line; a record elsewhere in this file that did not hold
    // up is replaced, one in another segment kept.
    if (stored != nullptr && confirmed.contains(id)) continue;
    if (stored != nullptr && index_.segmentOf(*stored).id != descriptor.id) {
      linesElsewhere.try_emplace(
          id, makeRecord(entryLine->entry, descriptor, lineStart, lineBytes.size()));
      continue;
    }
    auto record = makeRecord(entryLine->entry, descriptor, lineStart, lineBytes.size());
    // A parent stored before its child that is held nowhere was garbled in the line: the
    // record keeps where the entry hung.
    if (stored != nullptr && record.parentId && !index_.contains(*record.parentId)) {
      if (const auto parent = index_.parentOf(*stored); parent && index_.contains(*parent)) {
        record.parentId = std::string(*parent);
      }
    }
    if (stored != nullptr && index_.record(*stored) == record) {
      // A line the quick test could not be sure of, which the index has right.
      confirmed.insert(id);
      continue;
    }
    if (stored != nullptr) removeRecord(id);
    addRecord(record);
    confirmed.insert(id);
    added.push_back(id);
  }
  // What the index places in this file but the file no longer holds is gone. Its record still
  // says where the entry hung, which is where what hung under it goes on: the line itself
  // may show nothing of its parent, or another entry's.
  std::vector<std::string> lost;
  // Recording a line may have given the segment its place in the index.
  const auto placeAfter = index_.segmentPlace(descriptor.id);
  for (const auto& row : index_.rows()) {
    if (row.segment != placeAfter) continue;
    if (auto id = std::string(index_.idOf(row)); !confirmed.contains(id)) {
      const auto parent = index_.parentOf(row);
      manifest_.lostEntryParents.insert_or_assign(
          id, parent ? std::optional<std::string>(*parent) : std::nullopt);
      lost.push_back(std::move(id));
    }
  }
  for (const auto& id : lost) removeRecord(id);
  return added;
}

void SegmentedAgentHistoryStore::refreshDescriptors(
    const std::vector<AgentHistorySegmentID>& scanned) {
  struct Extent {
    int64_t count = 0;
    const AgentHistoryIndexTable::Row* first = nullptr;
    const AgentHistoryIndexTable::Row* last = nullptr;
  };
  // By the segment's place in the index, which names each segment once.
  std::vector<Extent> extents(index_.segments().size());
  // Of rows at one offset (a damaged index) the one of the least id counts, so the outcome
  // does not hang on the order of the rows.
  const auto placeOf = [this](const AgentHistoryIndexTable::Row& row) {
    return std::pair(row.byteOffset, index_.idOf(row));
  };
  for (const auto& row : index_.rows()) {
    auto& extent = extents[row.segment];
    ++extent.count;
    if (extent.first == nullptr || placeOf(row) < placeOf(*extent.first)) extent.first = &row;
    if (extent.last == nullptr || row.byteOffset > extent.last->byteOffset ||
        (row.byteOffset == extent.last->byteOffset &&
         index_.idOf(row) < index_.idOf(*extent.last))) {
      extent.last = &row;
    }
  }
  const auto extentOf = [this, &extents](const AgentHistorySegmentID& id) {
    for (std::size_t place = 0; place < extents.size(); ++place) {
      if (index_.segments()[place].id == id) return extents[place];
    }
    return Extent{};
  };
  // A scanned segment's records are exactly its lines; the others the index and the manifest
  // already agreed on.
  for (auto& descriptor : manifest_.segments) {
    if (std::find(scanned.begin(), scanned.end(), descriptor.id) == scanned.end()) continue;
    const auto extent = extentOf(descriptor.id);
    descriptor.entryCount = extent.count;
    descriptor.firstEntryId = extent.first == nullptr
                                  ? std::nullopt
                                  : std::optional<std::string>(index_.idOf(*extent.first));
    descriptor.lastEntryId = extent.last == nullptr
                                 ? std::nullopt
                                 : std::optional<std::string>(index_.idOf(*extent.last));
  }
}

bool SegmentedAgentHistoryStore::mayRepair() {
  if (isWriter_) return true;
  if (!skippedRepair_)
    skippedRepair_ = AgentHistoryStoreError::openElsewhere(root_.string()).what();
  return false;
}

void SegmentedAgentHistoryStore::noteSkippedRepair(const std::exception& error) {
  if (!skippedRepair_) skippedRepair_ = error.what();
}

void SegmentedAgentHistoryStore::tryRepair(void (SegmentedAgentHistoryStore::*write)()) {
  if (!mayRepair()) return;
  try {
    (this->*write)();
  } catch (const std::exception& error) {
    // A read-only or full disk: the history is read as mended, and mended again next time.
    noteSkippedRepair(error);
  }
}

}  // namespace brivel::agent
