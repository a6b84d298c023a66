#include "agent/session/segmented_agent_history_store.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/direct_session_entry_decoding.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/clock.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_lock.hpp"
#include "platform/json_decoding_error.hpp"
#include "platform/json_string_escape.hpp"
#include "platform/unicode_text.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kIndexDocumentPrefix = "{\"entries\":{";

/// The bytes of `row` inside an already read segment file, clamped to the file.
std::string_view sliceOf(const std::string& file, const AgentHistoryIndexTable::Row& row) {
  if (row.byteOffset >= file.size()) return {};
  const auto available = file.size() - row.byteOffset;
  const auto length = std::min<uint64_t>(row.byteLength, available);
  return std::string_view(file).substr(static_cast<std::size_t>(row.byteOffset),
                                       static_cast<std::size_t>(length));
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// Whether the member `key` of the repaired entry `entry` holds a U+FFFD that the stored bytes
/// `original` did not hold there.
bool isRepairedMember(const Json& entry, std::string_view key, std::string_view original) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return false;
  const auto& value = found->get_ref<const std::string&>();
  if (value.find(kReplacementCharacter) == std::string::npos) return false;
  auto member = history_coding::encodeDocument(Json(std::string(key)));
  member.push_back(':');
  member += history_coding::encodeDocument(Json(value));
  return original.find(member) == std::string_view::npos;
}

/// Whether repairing the stored line `original` into `json` changed what links its entry into
/// the tree: its id, its parent, or the name of one of the entry's members.
bool hasRepairedLink(const Json& json, std::string_view original) {
  if (!json.is_object()) return false;
  const auto entry = json.find("entry");
  if (entry == json.end() || !entry->is_object()) return false;
  for (const auto& member : entry->items()) {
    if (member.key().find(kReplacementCharacter) != std::string::npos) return true;
  }
  return isRepairedMember(*entry, "id", original) || isRepairedMember(*entry, "parentId", original);
}

/// Whether the root entry `entry`, decoded from the stored line `bytes`, came from a line whose
/// entry holds a member its kind never writes. Such a line most likely had its "parentId" key
/// garbled, and read as a root it would cut everything before it off the branch.
bool isRootWithForeignMember(const SessionEntry& entry, const Json& stored) {
  if (entry.parentId()) return false;
  const auto storedEntry = stored.find("entry");
  if (storedEntry == stored.end() || !storedEntry->is_object()) return false;
  const auto written = platform::encode(entry);
  return std::any_of(storedEntry->items().begin(), storedEntry->items().end(),
                     [&written](const auto& member) {
                       // A null parent is a root however it was written.
                       return !member.value().is_null() && !written.contains(member.key());
                     });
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
    : root_(std::move(root)),
      maxEntriesPerSegment_(std::max<int64_t>(1, maxEntriesPerSegment)),
      newManifest_(makeAgentHistoryManifest(metadata)) {
  history_files::preparePrivateDirectory(root_);
  directory_ = history_files::openDirectory(root_);
  // Taken once for the store's life, so an append pays nothing for it.
  isWriter_ = history_files::tryLockExclusive(directory_, root_);
  load();
}

SegmentedAgentHistoryStore::~SegmentedAgentHistoryStore() { persistBeforeLettingGo(); }

void SegmentedAgentHistoryStore::persistBeforeLettingGo() {
  if (!isWriter_ || (!hasUnsavedAppends_ && unwrittenIds_.empty())) return;
  try {
    // Only what changed: a whole index here would make closing a long session slow.
    persistIndex(IndexRewrite::whenNeeded);
    persistManifest();
  } catch (const std::exception&) {
    // Nothing is lost: the segment lines hold every entry, and the next open catches the
    // documents up from them.
  }
}

AgentHistoryIndexRecord SegmentedAgentHistoryStore::makeRecord(
    const SessionEntry& entry, const AgentHistorySegmentDescriptor& descriptor, uint64_t byteOffset,
    uint64_t byteLength) {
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

bool SegmentedAgentHistoryStore::tryTakeWriteLock() {
  std::scoped_lock lock(mutex_);
  if (isWriter_) return true;
  if (!history_files::tryLockExclusive(directory_, root_)) return false;
  isWriter_ = true;
  isHeldBack_ = false;
  load();
  return true;
}

bool SegmentedAgentHistoryStore::holdsWriteLock() {
  std::scoped_lock lock(mutex_);
  return isWriter_;
}

void SegmentedAgentHistoryStore::releaseWriteLock() {
  std::scoped_lock lock(mutex_);
  isHeldBack_ = true;
  if (!isWriter_) return;
  persistBeforeLettingGo();
  platform::unlock(directory_);
  isWriter_ = false;
}

void SegmentedAgentHistoryStore::becomeWriter() {
  if (isWriter_) return;
  if (isHeldBack_ || !history_files::tryLockExclusive(directory_, root_)) {
    throw AgentHistoryStoreError::openElsewhere(root_.string());
  }
  isWriter_ = true;
  // The writer that held the history may have added to it since this store read it.
  load();
}

void SegmentedAgentHistoryStore::append(const SessionEntry& entry) {
  std::scoped_lock lock(mutex_);
  becomeWriter();
  const auto& id = entry.id();
  if (index_.contains(id)) throw AgentHistoryStoreError::duplicateEntry(id);
  // An entry nearly always hangs under the one appended just before, which is known to be held
  // (none is known while the id is empty, as it is after a load).
  if (const auto& parentId = entry.parentId();
      parentId && (lastAppendedId_.empty() || *parentId != lastAppendedId_) &&
      !index_.contains(*parentId)) {
    throw AgentHistoryStoreError::missingEntry(*parentId);
  }
  ensureWritableSegment();
  auto* descriptor =
      manifest_.currentSegmentId ? findSegment(*manifest_.currentSegmentId) : nullptr;
  if (descriptor == nullptr) throw AgentHistoryStoreError::missingCurrentSegment();

  line_.clear();
  appendSegmentEntryLine(line_, descriptor->id, entry);
  const auto offset = appendToSegment(*descriptor, line_);
  const auto length = line_.size();
  // A message can be megabytes: a buffer that grew past the common line is not held on to.
  if (line_.capacity() > kKeptLineCapacity) line_ = std::string();

  // Only what the append changes is kept for a failure: a copy of the whole manifest would
  // grow with the number of segments. Entry ids are short, so their copies cost next to nothing.
  const auto entryCountBefore = descriptor->entryCount;
  const bool hadFirstEntry = descriptor->firstEntryId.has_value();
  const auto lastEntryBefore = descriptor->lastEntryId;
  const auto leafBefore = manifest_.currentLeaf;
  const auto updatedAtBefore = manifest_.updatedAt;
  try {
    descriptor->entryCount += 1;
    if (!hadFirstEntry) descriptor->firstEntryId = id;
    descriptor->lastEntryId = id;
    addRecord(makeRecord(entry, *descriptor, offset, length));
    lastAppendedId_ = id;
    manifest_.currentLeaf = id;
    manifest_.updatedAt = entry.timestamp();
    hasUnsavedAppends_ = true;
  } catch (...) {
    // A failed append must not land: a line left behind would come back at the next open.
    // Best effort, the first failure is the one the caller needs to see.
    try {
      history_files::truncateFile(root_ / descriptor->path, offset);
    } catch (const std::exception&) {
    }
    descriptor->entryCount = entryCountBefore;
    if (!hadFirstEntry) descriptor->firstEntryId.reset();
    descriptor->lastEntryId = lastEntryBefore;
    manifest_.currentLeaf = leafBefore;
    manifest_.updatedAt = updatedAtBefore;
    withdrawRecord(id);
    throw;
  }
}

uint64_t SegmentedAgentHistoryStore::appendToSegment(
    const AgentHistorySegmentDescriptor& descriptor, std::string_view bytes) {
  // The segment being written stays open, which spares each append opening it by its path; a
  // file removed or replaced meanwhile is opened again by its name, as before each append.
  if (appender_.isOpen() && appenderSegmentId_ == descriptor.id) {
    const auto end = history_files::appendBytesIfLinked(appender_, appenderPath_, bytes);
    if (end) return *end;
  }
  auto path = root_ / descriptor.path;
  appender_ = history_files::openForAppending(path);
  appenderSegmentId_ = descriptor.id;
  appenderPath_ = std::move(path);
  const auto end = history_files::appendBytesIfLinked(appender_, appenderPath_, bytes);
  if (!end) throw AgentHistoryStoreError::missingSegmentFile(appenderPath_.string());
  return *end;
}

void SegmentedAgentHistoryStore::ensureWritableSegment() {
  if (!manifest_.currentSegmentId) {
    createSegment(0, std::nullopt, manifest_.currentLeaf);
    return;
  }
  const auto* current = findSegment(*manifest_.currentSegmentId);
  if (current == nullptr) throw AgentHistoryStoreError::missingCurrentSegment();
  if (current->entryCount < maxEntriesPerSegment_ && !current->closedAt) return;
  const auto full = *current;
  if (full.closedAt) {
    // The newest segment that is left when a newer one's file was lost is already closed.
    createSegment(full.sequence + 1, full.id, manifest_.currentLeaf);
    return;
  }
  // The full segment's records go to the index files before its footer, so that opening has
  // only the open segment to catch up on, and a failed write leaves the segment open for the
  // next try.
  persistIndex(IndexRewrite::whenAdditionsAreMany);
  const auto manifestBefore = manifest_;
  const auto footerStart = closeSegment(full);
  try {
    createSegment(full.sequence + 1, full.id, manifest_.currentLeaf);
  } catch (...) {
    // The append fails as a whole: the full segment stays open, without its footer, for the
    // next try. Best effort, the first failure is the one the caller needs to see.
    manifest_ = manifestBefore;
    try {
      history_files::truncateFile(root_ / full.path, footerStart);
    } catch (const std::exception&) {
    }
    throw;
  }
  // The manifest and the index files are current again.
  hasUnsavedAppends_ = false;
}

void SegmentedAgentHistoryStore::createSegment(int64_t sequence,
                                               const std::optional<AgentHistorySegmentID>& previous,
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
  const auto currentBefore = manifest_.currentSegmentId;
  const auto updatedAtBefore = manifest_.updatedAt;
  try {
    (void)history_files::appendBytes(path, encodeSegmentLine({.value = header}));
    manifest_.segments.push_back(descriptor);
    manifest_.currentSegmentId = id;
    manifest_.updatedAt = now;
    persistManifest();
  } catch (...) {
    // A segment the stored manifest does not list would take entries that opening never finds.
    if (!manifest_.segments.empty() && manifest_.segments.back().id == id) {
      manifest_.segments.pop_back();
    }
    manifest_.currentSegmentId = currentBefore;
    manifest_.updatedAt = updatedAtBefore;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  }
}

uint64_t SegmentedAgentHistoryStore::closeSegment(const AgentHistorySegmentDescriptor& descriptor) {
  const auto now = platform::currentTimeMs();
  const AgentHistorySegmentFooter footer{
      .segmentId = descriptor.id,
      .entryCount = descriptor.entryCount,
      .firstEntryId = descriptor.firstEntryId,
      .lastEntryId = descriptor.lastEntryId,
      .closedAt = now,
  };
  const auto footerStart =
      history_files::appendBytes(root_ / descriptor.path, encodeSegmentLine({.value = footer}));
  if (auto* stored = findSegment(descriptor.id)) stored->closedAt = now;
  return footerStart;
}

AgentHistorySegmentDescriptor* SegmentedAgentHistoryStore::findSegment(
    const AgentHistorySegmentID& id) {
  // From the newest: the one asked for is nearly always the current segment, the last.
  const auto found = std::find_if(manifest_.segments.rbegin(), manifest_.segments.rend(),
                                  [&id](const auto& descriptor) { return descriptor.id == id; });
  return found == manifest_.segments.rend() ? nullptr : &*found;
}

SessionEntry SegmentedAgentHistoryStore::readEntry(const IndexRow& row,
                                                   const std::string* segmentBytes) const {
  const auto id = index_.idOf(row);
  std::string readBytes;
  std::string_view bytes;
  if (segmentBytes != nullptr) {
    bytes = sliceOf(*segmentBytes, row);
  } else {
    readBytes = history_files::readRange(checkedSegmentPath(index_.segmentOf(row).path),
                                         row.byteOffset, row.byteLength);
    bytes = readBytes;
  }
  AgentHistorySegmentLine line;
  try {
    line = decodeStoredLine(bytes);
  } catch (const platform::JsonDecodingError&) {
    // The line was overwritten since the index placed it: the reader is told which entry the
    // damage took rather than how the parser failed.
    throw AgentHistoryStoreError::corruptSegmentLine(id);
  }
  auto* entryLine = std::get_if<AgentHistorySegmentEntry>(&line.value);
  if (entryLine == nullptr || entryLine->entry.id() != id) {
    throw AgentHistoryStoreError::corruptSegmentLine(id);
  }
  return std::move(entryLine->entry);
}

AgentHistorySegmentLine SegmentedAgentHistoryStore::decodeStoredLine(std::string_view bytes) const {
  auto trimmed = bytes;
  if (!trimmed.empty() && trimmed.back() == '\n') trimmed.remove_suffix(1);
  // The commonest lines, messages, are read without a document; what that reader does not
  // know, a root's foreign member included, is left to the document below.
  if (auto direct = decodeSegmentEntryLineDirectly(trimmed)) {
    return AgentHistorySegmentLine{.value = std::move(*direct)};
  }
  try {
    // Parsed once for both looks: a root is most often the session's first prompt, which a
    // pasted file makes megabytes long.
    const auto json = history_coding::decodeDocument(trimmed);
    auto line = platform::decode<AgentHistorySegmentLine>(json);
    if (const auto* entryLine = std::get_if<AgentHistorySegmentEntry>(&line.value);
        entryLine != nullptr && isRootWithForeignMember(entryLine->entry, json)) {
      throw platform::JsonDecodingError::dataCorrupted("A root's line holds a foreign member.");
    }
    return line;
  } catch (const platform::JsonDecodingError&) {
    // Lone surrogate escapes and bytes that are no UTF-8, which other programs write, spoil a
    // character each; any other damage is the caller's to handle, with the parser's own error.
    const auto escapes = platform::replacingLoneSurrogateEscapes(bytes);
    const auto utf8 =
        platform::replacingIllFormedUtf8(escapes ? std::string_view(*escapes) : bytes);
    if (!escapes && !utf8) throw;
    std::string_view repaired = utf8 ? *utf8 : *escapes;
    if (!repaired.empty() && repaired.back() == '\n') repaired.remove_suffix(1);
    const auto json = history_coding::decodeDocument(repaired);
    // A repair inside the entry's id, its parent or a key beside them would read the line as
    // another entry, a root, or a child of an entry that never was: the line is lost instead,
    // and what hung under it is joined past it.
    if (hasRepairedLink(json, bytes)) {
      throw platform::JsonDecodingError::dataCorrupted("The line's entry link is not UTF-8.");
    }
    auto line = platform::decode<AgentHistorySegmentLine>(json);
    if (const auto* entryLine = std::get_if<AgentHistorySegmentEntry>(&line.value)) {
      damagedIds_.insert(entryLine->entry.id());
    }
    return line;
  }
}

std::vector<std::string> SegmentedAgentHistoryStore::damagedEntries() {
  std::scoped_lock lock(mutex_);
  return {damagedIds_.begin(), damagedIds_.end()};
}

std::filesystem::path SegmentedAgentHistoryStore::checkedSegmentPath(
    const std::string& segmentPath) const {
  if (!history_coding::isSegmentFileName(segmentPath)) {
    throw AgentHistoryStoreError::unsafeFileName(segmentPath);
  }
  auto path = root_ / segmentPath;
  if (!std::filesystem::exists(path)) {
    throw AgentHistoryStoreError::missingSegmentFile(path.string());
  }
  return path;
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::readEntries(
    const std::vector<const IndexRow*>& records, LostLines lostLines) const {
  // Runs of records in one segment (every entry of a history, most of a branch) read the file
  // once and decode their lines from memory, rather than opening it once per entry; a record
  // alone in its segment reads just its line. The records are still read, and their errors
  // met, in the order given.
  std::vector<SessionEntry> entries;
  entries.reserve(records.size());
  const std::string* cachedPath = nullptr;
  std::string cachedBytes;
  const auto take = [&](const IndexRow& record, const std::string* segmentBytes) {
    try {
      entries.push_back(readEntry(record, segmentBytes));
    } catch (const AgentHistoryStoreError& error) {
      if (lostLines == LostLines::fail ||
          error.kind() != AgentHistoryStoreError::Kind::corruptSegmentLine) {
        throw;
      }
    }
  };
  for (std::size_t position = 0; position < records.size(); ++position) {
    const auto& record = *records[position];
    const auto& segmentPath = index_.segmentOf(record).path;
    if (cachedPath != nullptr && *cachedPath == segmentPath) {
      take(record, &cachedBytes);
      continue;
    }
    const bool isRun = position + 1 < records.size() &&
                       index_.segmentOf(*records[position + 1]).path == segmentPath;
    if (!isRun) {
      take(record, nullptr);
      continue;
    }
    const auto path = checkedSegmentPath(segmentPath);
    auto bytes = platform::readFileIfExists(path, history_files::kMaxStoredFileBytes);
    if (!bytes) throw AgentHistoryStoreError::missingSegmentFile(path.string());
    cachedPath = &segmentPath;
    cachedBytes = std::move(*bytes);
    take(record, &cachedBytes);
  }
  return entries;
}

std::optional<SessionEntry> SegmentedAgentHistoryStore::loadEntry(const std::string& id) {
  std::scoped_lock lock(mutex_);
  const auto* found = index_.find(id);
  if (found == nullptr) return std::nullopt;
  return readEntry(*found);
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::loadEntries() {
  std::scoped_lock lock(mutex_);
  return readEntries(index_.rowsInStoredOrder());
}

void SegmentedAgentHistoryStore::visitOutlines(const OutlineVisitor& visit) {
  std::scoped_lock lock(mutex_);
  // The open's check of the index has nearly always sorted the rows already.
  const auto& order = index_.storedOrder();
  const auto rows = index_.rows();
  // The rows lie in id order, so stored order reads them, and their ids, all over megabytes:
  // each is asked of memory well before it is needed, a row first and its texts once the row
  // has come, or nearly every outline waits on a cache miss or three.
  constexpr std::size_t kRowsAhead = 16;
  constexpr std::size_t kTextsAhead = 8;
  for (std::size_t place = 0; place < order.size(); ++place) {
    if (place + kRowsAhead < order.size()) __builtin_prefetch(&rows[order[place + kRowsAhead]]);
    if (place + kTextsAhead < order.size()) {
      const auto& ahead = rows[order[place + kTextsAhead]];
      __builtin_prefetch(index_.idOf(ahead).data());
      if (const auto parent = index_.parentOf(ahead)) __builtin_prefetch(parent->data());
    }
    const auto& row = rows[order[place]];
    visit(index_.idOf(row), index_.parentOf(row), index_.kindOf(row));
  }
}

std::vector<SessionEntry> SegmentedAgentHistoryStore::loadEntriesWithIds(
    const std::vector<std::string>& ids) {
  std::scoped_lock lock(mutex_);
  // Every id is looked up before a file is opened, so an unknown one fails the call at once.
  std::vector<const IndexRow*> records;
  records.reserve(ids.size());
  for (const auto& id : ids) {
    const auto* found = index_.find(id);
    if (found == nullptr) throw AgentHistoryStoreError::missingEntry(id);
    records.push_back(found);
  }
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
  std::vector<const IndexRow*> path;
  std::unordered_set<const IndexRow*> visited;
  // A parent joined past once and met again cannot be joined any better.
  std::unordered_set<std::string> joined;
  // The entry the walk goes on at past a lost line, which the cursor then views.
  std::string ancestor;
  std::optional<std::string_view> cursor = leaf;
  while (cursor) {
    const auto* found = index_.find(*cursor);
    if (found == nullptr && !path.empty() && joined.emplace(*cursor).second) {
      auto join = joinPastLostLinesLocked({MissingParent{
          .childId = std::string(index_.idOf(*path.back())), .parentId = std::string(*cursor)}});
      if (auto& parent = join.front()) {
        if (!parent->ancestorId) break;
        ancestor = std::move(*parent->ancestorId);
        cursor = ancestor;
        continue;
      }
    }
    if (found == nullptr) throw AgentHistoryStoreError::missingEntry(*cursor);
    if (!visited.insert(found).second) throw AgentHistoryStoreError::cycle(*cursor);
    path.push_back(found);
    cursor = index_.parentOf(*found);
  }
  std::reverse(path.begin(), path.end());
  // A line damaged in place keeps its record, so only reading it finds it lost: the branch
  // then goes on past it, as past a line the open found lost.
  return readEntries(path, LostLines::skip);
}

std::optional<std::string> SegmentedAgentHistoryStore::currentLeaf() {
  std::scoped_lock lock(mutex_);
  return manifest_.currentLeaf;
}

void SegmentedAgentHistoryStore::setCurrentLeaf(const std::optional<std::string>& id) {
  std::scoped_lock lock(mutex_);
  becomeWriter();
  if (id && !index_.contains(*id)) throw AgentHistoryStoreError::missingEntry(*id);
  const auto manifestBefore = manifest_;
  manifest_.currentLeaf = id;
  manifest_.updatedAt = platform::currentTimeMs();
  try {
    persistManifest();
  } catch (...) {
    manifest_ = manifestBefore;
    throw;
  }
}

AgentHistoryManifest SegmentedAgentHistoryStore::loadManifest() {
  std::scoped_lock lock(mutex_);
  return manifest_;
}

std::optional<std::string> SegmentedAgentHistoryStore::skippedRepair() {
  std::scoped_lock lock(mutex_);
  return skippedRepair_;
}

void SegmentedAgentHistoryStore::addRecord(const AgentHistoryIndexRecord& record) {
  (void)index_.insertOrAssign(record);
  // A later line of an id replaces the earlier one when the additions are read.
  unwrittenIds_.push_back(record.id);
}

void SegmentedAgentHistoryStore::removeRecord(const std::string& id) {
  if (!index_.erase(id)) return;
  if (lastAppendedId_ == id) lastAppendedId_.clear();
  // An additions line can add or replace a record but not take one away.
  isIndexRewriteDue_ = true;
}

void SegmentedAgentHistoryStore::withdrawRecord(const std::string& id) {
  (void)index_.erase(id);
  if (lastAppendedId_ == id) lastAppendedId_.clear();
  if (!unwrittenIds_.empty() && unwrittenIds_.back() == id) unwrittenIds_.pop_back();
}

void SegmentedAgentHistoryStore::persistIndexRecords() { persistIndex(IndexRewrite::whenNeeded); }

void SegmentedAgentHistoryStore::persistIndex(IndexRewrite rewrite) {
  const bool areAdditionsMany =
      rewrite == IndexRewrite::whenAdditionsAreMany &&
      (additionRecords_ + unwrittenIds_.size()) * kAdditionsPerIndexRecords > indexFileRecords_;
  if (isIndexRewriteDue_ || areAdditionsMany) {
    rewriteIndex();
  } else {
    appendIndexAdditions();
  }
}

void SegmentedAgentHistoryStore::rewriteIndex() {
  // The same bytes encodeDocument gives for the whole index: "entries" before "version",
  // members in ascending key order. Built member by member: the encoder's ordered object
  // would look up each of thousands of keys linearly.
  std::string document(kIndexDocumentPrefix);
  bool isFirst = true;
  for (const auto* row : index_.rowsInIdOrder()) {
    if (!isFirst) document.push_back(',');
    isFirst = false;
    document += encodeIndexMember(*row);
  }
  document += "},\"version\":";
  document += std::to_string(index_.version);
  document.push_back('}');
  // When the additions may say what no longer holds (a record has gone, or they are damaged),
  // they go first: a kill between the two steps then leaves an index that lacks records, which
  // opening catches up on from the segments, never one beside additions that bring a gone
  // record back. Otherwise they go last, so that a failed write leaves both files as they
  // were; a kill in between leaves additions the new index already holds, which read the same.
  const bool areAdditionsStale = isIndexRewriteDue_;
  if (areAdditionsStale) {
    std::filesystem::remove(indexAdditionsURL());
    additionRecords_ = 0;
  }
  // Not synced, like the manifest and the segment lines: see the class comment.
  platform::replaceFileAtomically(
      indexURL(), document, {.exactMode = history_files::kPrivateFileMode, .isDurable = false});
  if (!areAdditionsStale) {
    std::filesystem::remove(indexAdditionsURL());
    additionRecords_ = 0;
  }
  indexFileRecords_ = index_.size();
  unwrittenIds_.clear();
  isIndexRewriteDue_ = false;
}

void SegmentedAgentHistoryStore::appendIndexAdditions() {
  if (unwrittenIds_.empty()) return;
  std::string lines;
  std::size_t count = 0;
  for (const auto& id : unwrittenIds_) {
    const auto* found = index_.find(id);
    if (found == nullptr) continue;
    history_coding::appendDocument(lines, platform::encode(index_.record(*found)));
    lines.push_back('\n');
    ++count;
  }
  const auto path = indexAdditionsURL();
  if (!std::filesystem::exists(path)) history_files::createEmptyFile(path);
  (void)history_files::appendBytes(path, lines);
  additionRecords_ += count;
  unwrittenIds_.clear();
}

std::string SegmentedAgentHistoryStore::encodeIndexMember(const IndexRow& row) const {
  auto member = history_coding::encodeDocument(Json(std::string(index_.idOf(row))));
  member.push_back(':');
  member += history_coding::encodeDocument(platform::encode(index_.record(row)));
  return member;
}

void SegmentedAgentHistoryStore::persistManifest() {
  // Not synced, like the index and the segment lines: see the class comment.
  platform::replaceFileAtomically(
      manifestURL(), history_coding::encodeDocument(platform::encode(manifest_)),
      {.exactMode = history_files::kPrivateFileMode, .isDurable = false});
}

std::filesystem::path SegmentedAgentHistoryStore::manifestURL() const {
  return root_ / AgentHistoryManifest::kFileName;
}

std::filesystem::path SegmentedAgentHistoryStore::indexURL() const {
  return root_ / manifest_.indexPath;
}

std::filesystem::path SegmentedAgentHistoryStore::indexAdditionsURL() const {
  return root_ / history_coding::indexAdditionsFileName(manifest_.indexPath);
}

}  // namespace brivel::agent
