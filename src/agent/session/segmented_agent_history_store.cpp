#include "agent/session/segmented_agent_history_store.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/clock.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kHistoryManifestName = "manifest.json";
constexpr std::string_view kIndexDocumentPrefix = "{\"entries\":{";

AgentHistoryIndexRecord makeRecord(const SessionEntry& entry,
                                   const AgentHistorySegmentDescriptor& descriptor,
                                   uint64_t byteOffset, uint64_t byteLength) {
  return AgentHistoryIndexRecord{
      .id = entry.id(),
      .parentId = entry.parentId(),
      .segmentId = descriptor.id,
      .segmentPath = descriptor.path,
      .byteOffset = byteOffset,
      .byteLength = byteLength,
      .kind = std::string(entry.wireType()),
      .timestamp = entry.timestamp(),
      .sequence = descriptor.sequence,
  };
}

/// The bytes of `record` inside an already read segment file, clamped to the file.
std::string_view sliceOf(const std::string& file, const AgentHistoryIndexRecord& record) {
  if (record.byteOffset >= file.size()) return {};
  const auto available = file.size() - record.byteOffset;
  const auto length = std::min<uint64_t>(record.byteLength, available);
  return std::string_view(file).substr(static_cast<std::size_t>(record.byteOffset),
                                       static_cast<std::size_t>(length));
}

}  // namespace

std::string SegmentedAgentHistoryStore::segmentFilename(int64_t sequence,
                                                        const AgentHistorySegmentID& id) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06" PRId64, sequence);
  return std::string(digits) + "-" + id.rawValue + ".jsonl";
}

SegmentedAgentHistoryStore::SegmentedAgentHistoryStore(std::filesystem::path root,
                                                       const SessionMetadata& metadata,
                                                       int64_t maxEntriesPerSegment)
    : root_(std::move(root)), maxEntriesPerSegment_(std::max<int64_t>(1, maxEntriesPerSegment)) {
  std::filesystem::create_directories(root_);
  if (const auto bytes = platform::readFileIfExists(manifestURL())) {
    manifest_ = platform::decode<AgentHistoryManifest>(history_coding::decodeDocument(*bytes));
  } else {
    manifest_ = makeAgentHistoryManifest(metadata);
    persistManifest();
  }
  // The documents steer which files are read and written: refuse any name that could leave
  // this directory before a single path is built from it.
  if (!history_coding::isBareFileName(manifest_.indexPath) ||
      manifest_.indexPath == kHistoryManifestName) {
    throw AgentHistoryStoreError::unsafeFileName(manifest_.indexPath);
  }
  for (const auto& descriptor : manifest_.segments) {
    if (!history_coding::isSegmentFileName(descriptor.path)) {
      throw AgentHistoryStoreError::unsafeFileName(descriptor.path);
    }
  }
  loadIndexOrRebuild();
}

void SegmentedAgentHistoryStore::loadIndexOrRebuild() {
  const auto bytes = platform::readFileIfExists(indexURL());
  bool isTrusted = false;
  if (bytes) {
    try {
      std::vector<std::size_t> memberLengths;
      if (auto stored = readStoredIndexDocument(*bytes, memberLengths)) {
        // The file is exactly what this store would write for it, so its text becomes the
        // document that appends amend: no record has to be encoded again.
        index_ = std::move(*stored);
        indexMembers_.reserve(memberLengths.size());
        auto length = memberLengths.begin();
        for (const auto& [id, record] : index_.entries) {
          indexMembers_.push_back(IndexMember{.id = id, .length = *length++});
        }
        indexDocument_ = *bytes;
      } else {
        index_ = decodeAgentHistoryIndexDocument(*bytes);
      }
      isTrusted = std::all_of(index_.entries.begin(), index_.entries.end(), [](const auto& item) {
        return history_coding::isSegmentFileName(item.second.segmentPath);
      });
    } catch (const platform::JsonDecodingError&) {
      // A damaged index is only a cache of the segment lines: it is rebuilt below.
      isTrusted = false;
    }
  }
  bool isIndexChanged = !isTrusted;
  if (!isTrusted) {
    index_ = AgentHistoryIndex{.version = manifest_.indexVersion, .entries = {}};
    indexDocument_.clear();
    indexMembers_.clear();
  }

  std::unordered_map<std::string, int64_t> indexedCounts;
  for (const auto& [id, record] : index_.entries) ++indexedCounts[record.segmentId.rawValue];

  // The last segment is always checked: a crash after its line was synced and before the index
  // was rewritten leaves entries only the segment knows. Earlier segments are scanned when the
  // manifest and the index disagree about them, or when the index had to be rebuilt.
  std::vector<std::string> recoveredInLast;
  int64_t lastCountInManifest = 0;
  for (std::size_t position = 0; position < manifest_.segments.size(); ++position) {
    const auto descriptor = manifest_.segments[position];
    const bool isLast = position + 1 == manifest_.segments.size();
    if (isTrusted && !isLast && indexedCounts[descriptor.id.rawValue] == descriptor.entryCount) {
      continue;
    }
    auto added = recoverSegment(descriptor, isLast);
    if (!added.empty()) isIndexChanged = true;
    if (isLast) {
      recoveredInLast = std::move(added);
      lastCountInManifest = descriptor.entryCount;
    }
  }

  const auto before = manifest_;
  refreshDescriptors();
  // Lines past the count the manifest last recorded were appended after its last write, so the
  // newest of them was the tip when the store stopped.
  if (!manifest_.segments.empty() && manifest_.segments.back().entryCount > lastCountInManifest &&
      !recoveredInLast.empty()) {
    const auto& lastId = manifest_.segments.back().lastEntryId;
    if (lastId && index_.entries.contains(*lastId)) {
      manifest_.currentLeaf = lastId;
      manifest_.updatedAt = index_.entries.at(*lastId).timestamp;
    }
  }
  if (isIndexChanged || !bytes) persistIndex();
  if (!(manifest_ == before)) persistManifest();
}

std::vector<std::string> SegmentedAgentHistoryStore::recoverSegment(
    const AgentHistorySegmentDescriptor& descriptor, bool isLast) {
  const auto path = root_ / descriptor.path;
  const auto bytes = platform::readFileIfExists(path);
  if (!bytes) return {};
  // Lines the index already places (same segment, offset and length) hold entries it already
  // has; only the others are decoded, so the scan of the last segment on every open stays cheap.
  std::unordered_map<uint64_t, uint64_t> indexedLines;
  for (const auto& [id, record] : index_.entries) {
    if (record.segmentId == descriptor.id) {
      indexedLines.emplace(record.byteOffset, record.byteLength);
    }
  }
  std::vector<std::string> added;
  std::size_t position = 0;
  while (position < bytes->size()) {
    const auto newline = bytes->find('\n', position);
    if (newline == std::string::npos) {
      // Every line ends with its line feed, so a tail without one is a write cut short by a
      // crash. Cutting it off lets the next append start on a line of its own.
      if (isLast) history_files::truncateFile(path, position);
      break;
    }
    const auto lineBytes = std::string_view(*bytes).substr(position, newline + 1 - position);
    const auto lineStart = position;
    position = newline + 1;
    const auto indexed = indexedLines.find(lineStart);
    if (indexed != indexedLines.end() && indexed->second == lineBytes.size()) continue;
    AgentHistorySegmentLine line;
    try {
      line = decodeSegmentLine(lineBytes);
    } catch (const platform::JsonDecodingError&) {
      // A damaged line inside the file loses only itself; later lines are still read.
      continue;
    }
    const auto* entryLine = std::get_if<AgentHistorySegmentEntry>(&line.value);
    if (entryLine == nullptr || index_.entries.contains(entryLine->entry.id())) continue;
    addRecord(makeRecord(entryLine->entry, descriptor, lineStart, lineBytes.size()));
    added.push_back(entryLine->entry.id());
  }
  return added;
}

void SegmentedAgentHistoryStore::refreshDescriptors() {
  struct Extent {
    int64_t count = 0;
    const AgentHistoryIndexRecord* first = nullptr;
    const AgentHistoryIndexRecord* last = nullptr;
  };
  std::unordered_map<std::string, Extent> extents;
  for (const auto& [id, record] : index_.entries) {
    auto& extent = extents[record.segmentId.rawValue];
    ++extent.count;
    if (extent.first == nullptr || record.byteOffset < extent.first->byteOffset) {
      extent.first = &record;
    }
    if (extent.last == nullptr || record.byteOffset > extent.last->byteOffset) {
      extent.last = &record;
    }
  }
  for (auto& descriptor : manifest_.segments) {
    const auto found = extents.find(descriptor.id.rawValue);
    if (found == extents.end()) continue;
    // Only ever raise what the manifest recorded: an index that lost records must not make a
    // segment look emptier than its file.
    if (found->second.count <= descriptor.entryCount) continue;
    descriptor.entryCount = found->second.count;
    descriptor.firstEntryId = found->second.first->id;
    descriptor.lastEntryId = found->second.last->id;
  }
}

void SegmentedAgentHistoryStore::append(const SessionEntry& entry) {
  std::scoped_lock lock(mutex_);
  if (index_.entries.contains(entry.id())) {
    throw AgentHistoryStoreError::duplicateEntry(entry.id());
  }
  if (const auto& parentId = entry.parentId(); parentId && !index_.entries.contains(*parentId)) {
    throw AgentHistoryStoreError::missingEntry(*parentId);
  }
  ensureWritableSegment();
  auto* descriptor =
      manifest_.currentSegmentId ? findSegment(*manifest_.currentSegmentId) : nullptr;
  if (descriptor == nullptr) throw AgentHistoryStoreError::missingCurrentSegment();

  const auto bytes = encodeSegmentLine(
      AgentHistorySegmentLine{.value = AgentHistorySegmentEntry{descriptor->id, entry}});
  const auto offset = history_files::appendBytes(root_ / descriptor->path, bytes);

  descriptor->entryCount += 1;
  if (!descriptor->firstEntryId) descriptor->firstEntryId = entry.id();
  descriptor->lastEntryId = entry.id();
  addRecord(makeRecord(entry, *descriptor, offset, bytes.size()));
  manifest_.currentLeaf = entry.id();
  manifest_.currentSegmentId = descriptor->id;
  manifest_.updatedAt = entry.timestamp();
  persistIndex();
  persistManifest();
}

void SegmentedAgentHistoryStore::ensureWritableSegment() {
  if (!manifest_.currentSegmentId) {
    createSegment(0, std::nullopt, manifest_.currentLeaf);
    return;
  }
  const auto* current = findSegment(*manifest_.currentSegmentId);
  if (current == nullptr) throw AgentHistoryStoreError::missingCurrentSegment();
  if (current->entryCount < maxEntriesPerSegment_) return;
  const auto full = *current;
  closeSegment(full);
  createSegment(full.sequence + 1, full.id, manifest_.currentLeaf);
}

void SegmentedAgentHistoryStore::createSegment(
    int64_t sequence, const std::optional<AgentHistorySegmentID>& previous,
    const std::optional<std::string>& baseParentId) {
  const AgentHistorySegmentID id{platform::newUuidV4()};
  const auto name = segmentFilename(sequence, id);
  const auto now = platform::currentTimeMs();
  const AgentHistorySegmentDescriptor descriptor{
      .id = id,
      .sequence = sequence,
      .previousSegmentId = previous,
      .firstEntryId = std::nullopt,
      .lastEntryId = std::nullopt,
      .entryCount = 0,
      .path = name,
      .createdAt = now,
      .closedAt = std::nullopt,
  };
  const AgentHistorySegmentHeader header{
      .id = id,
      .historyId = manifest_.historyId,
      .sessionId = manifest_.sessionId,
      .sequence = sequence,
      .previousSegmentId = previous,
      .createdAt = now,
      .baseParentId = baseParentId,
  };
  const auto path = root_ / name;
  history_files::createEmptyFile(path);
  (void)history_files::appendBytes(path, encodeSegmentLine({.value = header}));
  manifest_.segments.push_back(descriptor);
  manifest_.currentSegmentId = id;
  manifest_.updatedAt = now;
  persistManifest();
}

void SegmentedAgentHistoryStore::closeSegment(const AgentHistorySegmentDescriptor& descriptor) {
  const auto now = platform::currentTimeMs();
  const AgentHistorySegmentFooter footer{
      .segmentId = descriptor.id,
      .entryCount = descriptor.entryCount,
      .firstEntryId = descriptor.firstEntryId,
      .lastEntryId = descriptor.lastEntryId,
      .closedAt = now,
  };
  (void)history_files::appendBytes(root_ / descriptor.path, encodeSegmentLine({.value = footer}));
  if (auto* stored = findSegment(descriptor.id)) stored->closedAt = now;
}

AgentHistorySegmentDescriptor* SegmentedAgentHistoryStore::findSegment(
    const AgentHistorySegmentID& id) {
  const auto found = std::find_if(manifest_.segments.begin(), manifest_.segments.end(),
                                  [&id](const auto& descriptor) { return descriptor.id == id; });
  return found == manifest_.segments.end() ? nullptr : &*found;
}

SessionEntry SegmentedAgentHistoryStore::readEntry(const AgentHistoryIndexRecord& record,
                                                   const std::string* segmentBytes) const {
  std::string readBytes;
  std::string_view bytes;
  if (segmentBytes != nullptr) {
    bytes = sliceOf(*segmentBytes, record);
  } else {
    readBytes = history_files::readRange(checkedSegmentPath(record), record.byteOffset,
                                         record.byteLength);
    bytes = readBytes;
  }
  auto line = decodeSegmentLine(bytes);
  auto* entryLine = std::get_if<AgentHistorySegmentEntry>(&line.value);
  if (entryLine == nullptr || entryLine->entry.id() != record.id) {
    throw AgentHistoryStoreError::corruptSegmentLine(record.id);
  }
  return std::move(entryLine->entry);
}

std::filesystem::path SegmentedAgentHistoryStore::checkedSegmentPath(
    const AgentHistoryIndexRecord& record) const {
  if (!history_coding::isSegmentFileName(record.segmentPath)) {
    throw AgentHistoryStoreError::unsafeFileName(record.segmentPath);
  }
  auto path = root_ / record.segmentPath;
  if (!std::filesystem::exists(path)) {
    throw AgentHistoryStoreError::missingSegmentFile(path.string());
  }
  return path;
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::readEntries(
    const std::vector<const AgentHistoryIndexRecord*>& records) const {
  // Runs of records in one segment (every entry of a history, most of a branch) read the file
  // once and decode their lines from memory, rather than opening it once per entry; a record
  // alone in its segment reads just its line. The records are still read, and their errors
  // met, in the order given.
  std::vector<SessionEntry> entries;
  entries.reserve(records.size());
  const std::string* cachedPath = nullptr;
  std::string cachedBytes;
  for (std::size_t position = 0; position < records.size(); ++position) {
    const auto& record = *records[position];
    if (cachedPath != nullptr && *cachedPath == record.segmentPath) {
      entries.push_back(readEntry(record, &cachedBytes));
      continue;
    }
    const bool isRun = position + 1 < records.size() &&
                       records[position + 1]->segmentPath == record.segmentPath;
    if (!isRun) {
      entries.push_back(readEntry(record));
      continue;
    }
    const auto path = checkedSegmentPath(record);
    auto bytes = platform::readFileIfExists(path);
    if (!bytes) throw AgentHistoryStoreError::missingSegmentFile(path.string());
    cachedPath = &record.segmentPath;
    cachedBytes = std::move(*bytes);
    entries.push_back(readEntry(record, &cachedBytes));
  }
  return entries;
}

std::optional<SessionEntry> SegmentedAgentHistoryStore::loadEntry(const std::string& id) {
  std::scoped_lock lock(mutex_);
  const auto found = index_.entries.find(id);
  if (found == index_.entries.end()) return std::nullopt;
  return readEntry(found->second);
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::loadEntries() {
  std::scoped_lock lock(mutex_);
  std::vector<const AgentHistoryIndexRecord*> records;
  records.reserve(index_.entries.size());
  for (const auto& [id, record] : index_.entries) records.push_back(&record);
  std::sort(records.begin(), records.end(), [](const auto* left, const auto* right) {
    return std::pair(left->sequence, left->byteOffset) <
           std::pair(right->sequence, right->byteOffset);
  });
  return readEntries(records);
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::loadCurrentBranch() {
  std::scoped_lock lock(mutex_);
  if (!manifest_.currentLeaf) return {};
  return branchLocked(*manifest_.currentLeaf);
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::loadBranch(const std::string& leaf) {
  std::scoped_lock lock(mutex_);
  return branchLocked(leaf);
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::branchLocked(const std::string& leaf) const {
  // The whole walk runs on the index first, so a cycle or a missing id is reported before any
  // segment file is opened.
  std::vector<const AgentHistoryIndexRecord*> path;
  std::unordered_set<std::string> visited;
  std::optional<std::string> cursor = leaf;
  while (cursor) {
    if (!visited.insert(*cursor).second) throw AgentHistoryStoreError::cycle(*cursor);
    const auto found = index_.entries.find(*cursor);
    if (found == index_.entries.end()) throw AgentHistoryStoreError::missingEntry(*cursor);
    path.push_back(&found->second);
    cursor = found->second.parentId;
  }
  std::reverse(path.begin(), path.end());
  return readEntries(path);
}

std::optional<std::string> SegmentedAgentHistoryStore::currentLeaf() {
  std::scoped_lock lock(mutex_);
  return manifest_.currentLeaf;
}

void SegmentedAgentHistoryStore::setCurrentLeaf(const std::optional<std::string>& id) {
  std::scoped_lock lock(mutex_);
  if (id && !index_.entries.contains(*id)) throw AgentHistoryStoreError::missingEntry(*id);
  manifest_.currentLeaf = id;
  manifest_.updatedAt = platform::currentTimeMs();
  persistManifest();
}

AgentHistoryManifest SegmentedAgentHistoryStore::loadManifest() {
  std::scoped_lock lock(mutex_);
  return manifest_;
}

void SegmentedAgentHistoryStore::addRecord(const AgentHistoryIndexRecord& record) {
  const bool isDocumentBuilt = isIndexDocumentCurrent();
  const bool isNew = index_.entries.insert_or_assign(record.id, record).second;
  if (!isDocumentBuilt) return;
  if (!isNew) {
    // A replaced record would leave its old bytes behind: build the document afresh.
    indexDocument_.clear();
    indexMembers_.clear();
    return;
  }
  const auto position = std::lower_bound(
      indexMembers_.begin(), indexMembers_.end(), record.id,
      [](const IndexMember& member, const std::string& id) { return member.id < id; });
  std::size_t offset = kIndexDocumentPrefix.size();
  for (auto member = indexMembers_.begin(); member != position; ++member) {
    offset += member->length + 1;
  }
  auto text = encodeIndexMember(record);
  const auto length = text.size();
  // Members are separated by commas: a new last member follows one, any other precedes one.
  if (position == indexMembers_.end()) {
    if (!indexMembers_.empty()) {
      text.insert(text.begin(), ',');
      offset -= 1;
    }
  } else {
    text.push_back(',');
  }
  indexDocument_.insert(offset, text);
  indexMembers_.insert(position, IndexMember{.id = record.id, .length = length});
}

bool SegmentedAgentHistoryStore::isIndexDocumentCurrent() const {
  return !indexDocument_.empty() && indexMembers_.size() == index_.entries.size();
}

void SegmentedAgentHistoryStore::rebuildIndexDocument() {
  // The same bytes encodeDocument gives for the whole index: "entries" before "version",
  // members in ascending key order, which is the order of index_.entries.
  indexMembers_.clear();
  indexMembers_.reserve(index_.entries.size());
  indexDocument_.assign(kIndexDocumentPrefix);
  for (const auto& [id, record] : index_.entries) {
    if (!indexMembers_.empty()) indexDocument_.push_back(',');
    auto text = encodeIndexMember(record);
    indexMembers_.push_back(IndexMember{.id = id, .length = text.size()});
    indexDocument_ += text;
  }
  indexDocument_ += "},\"version\":";
  indexDocument_ += std::to_string(index_.version);
  indexDocument_.push_back('}');
}

void SegmentedAgentHistoryStore::persistIndex() {
  if (!isIndexDocumentCurrent()) rebuildIndexDocument();
  // Not synced, like the manifest and the segment lines: see the class comment.
  platform::replaceFileAtomically(indexURL(), indexDocument_, {.isDurable = false});
}

std::string SegmentedAgentHistoryStore::encodeIndexMember(const AgentHistoryIndexRecord& record) {
  auto member = history_coding::encodeDocument(Json(record.id));
  member.push_back(':');
  member += history_coding::encodeDocument(platform::encode(record));
  return member;
}

void SegmentedAgentHistoryStore::persistManifest() {
  // Not synced, like the index and the segment lines: see the class comment.
  platform::replaceFileAtomically(manifestURL(),
                                  history_coding::encodeDocument(platform::encode(manifest_)),
                                  {.isDurable = false});
}

std::filesystem::path SegmentedAgentHistoryStore::manifestURL() const {
  return root_ / kHistoryManifestName;
}

std::filesystem::path SegmentedAgentHistoryStore::indexURL() const {
  return root_ / manifest_.indexPath;
}

}  // namespace brivel::agent
