#include "agent/harness/jsonl_agent_event_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <variant>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/direct_event_entry_encoding.hpp"
#include "agent/harness/entry_line_links.hpp"
#include "agent/harness/event_log_files.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_files.hpp"
#include "platform/clock.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_lock.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kEventLogManifestName = "manifest.json";

bool isSegmentHeader(std::string_view line) {
  try {
    return std::holds_alternative<AgentEventSegmentHeader>(decodeEventSegmentLine(line).record);
  } catch (const platform::JsonDecodingError&) {
    return false;
  }
}

}  // namespace

JSONLAgentEventLog::JSONLAgentEventLog(std::filesystem::path root,
                                       const AgentSessionMetadata& session,
                                       int64_t maxEntriesPerSegment)
    : root_(std::move(root)), maxEntriesPerSegment_(std::max<int64_t>(1, maxEntriesPerSegment)) {
  event_log_files::preparePrivateDirectory(root_);
  directory_ = history_files::openDirectory(root_);
  isWriter_ = history_files::tryLockExclusive(directory_, root_);
  manifest_ = AgentEventLogManifest{session, {}};
  if (isWriter_) {
    adoptStoredStateAsWriter();
  } else {
    // A reader finding no manifest meets a writer that is about to store one.
    (void)readStoredManifest();
  }
}

JSONLAgentEventLog::~JSONLAgentEventLog() {
  if (!isWriter_ || !hasUnsavedAppends_) return;
  try {
    persistManifest(ManifestWrite::lazy);
  } catch (const std::exception&) {
    // Nothing is lost: the next writer to open the log counts the entries from the segment.
  }
}

std::filesystem::path JSONLAgentEventLog::manifestPath() const {
  return root_ / kEventLogManifestName;
}

std::string JSONLAgentEventLog::segmentFilename(int64_t sequence, const AgentEventSegmentID& id) {
  return fmt::format("{:06d}-{}.jsonl", sequence, id.rawValue);
}

AgentEventLogManifest JSONLAgentEventLog::loadManifest() {
  std::scoped_lock lock(operationMutex_);
  refreshIfReading();
  return manifest_;
}

std::optional<AgentEventID> JSONLAgentEventLog::currentLeaf() {
  std::scoped_lock lock(operationMutex_);
  refreshIfReading();
  return manifest_.session.currentLeaf;
}

AgentEventEntry JSONLAgentEventLog::append(AgentEvent event,
                                           const std::optional<AgentEventID>& parentId) {
  std::vector<AgentEvent> events;
  events.push_back(std::move(event));
  std::scoped_lock lock(operationMutex_);
  return std::move(appendChain(events, parentId).front());
}

std::vector<AgentEventEntry> JSONLAgentEventLog::appendAll(std::vector<AgentEvent> events) {
  std::scoped_lock lock(operationMutex_);
  return appendChain(events, std::nullopt);
}

std::vector<AgentEventEntry> JSONLAgentEventLog::appendChain(std::vector<AgentEvent>& events,
                                                             std::optional<AgentEventID> parentId) {
  std::vector<AgentEventEntry> entries;
  if (events.empty()) return entries;
  keptBranch_.reset();
  claimWriting();
  entries.reserve(events.size());
  if (!parentId) parentId = manifest_.session.currentLeaf;
  auto& lines = lines_;
  // Nothing is written yet, so a next segment that cannot open here leaves the log as it was.
  ensureWritableSegment(parentId);
  // A chain that runs on past the open segment closes it and goes on in segments of its own,
  // which the stored manifest lists only once the whole chain is written: until then the
  // stored log is the one before the chain, and a failure (on a full disk, the next segment's
  // header, a line, or that manifest not fitting) takes back every part of it, the closed
  // segment's footer included. A failed append must not leave events that come back at the
  // next open.
  // Only the open segment, those after it and the session change; a copy of the whole manifest
  // would cost each append as much as the log has segments.
  const auto sessionBefore = manifest_.session;
  const auto segmentCountBefore = manifest_.segments.size();
  const auto openSegmentId = *manifest_.session.currentSegmentId;
  const auto openSegmentBefore = *findDescriptor(openSegmentId);
  const bool hadUnsavedAppends = hasUnsavedAppends_;
  std::optional<uint64_t> chainStart;  // where the chain begins in the segment open before it
  std::vector<std::filesystem::path> madeSegments;
  try {
    for (std::size_t next = 0; next < events.size();) {
      auto* current = findDescriptor(*manifest_.session.currentSegmentId);
      if (current == nullptr) throw AgentEventLogError::missingCurrentSegment();
      if (current->entryCount >= maxEntriesPerSegment_) {
        const auto full = *current;
        closeSegment(full);
        const auto made = startSegment(full.sequence + 1, full.id, parentId);
        madeSegments.push_back(segmentPath(made));
        manifest_.segments.push_back(made);
        manifest_.session.currentSegmentId = made.id;
        continue;
      }
      const auto room = static_cast<std::size_t>(maxEntriesPerSegment_ - current->entryCount);
      const auto count = std::min(room, events.size() - next);
      const auto first = entries.size();
      lines.clear();
      for (const auto end = next + count; next < end; ++next) {
        entries.push_back(AgentEventEntry{AgentEventID{platform::newUuidV4()},
                                          manifest_.session.id, current->id, parentId,
                                          platform::currentTimeMs(), std::move(events[next])});
        parentId = entries.back().id;
        // Encoding first: an event that cannot be written leaves nothing behind.
        appendEventEntryDirectly(lines, entries.back());
        lines.push_back('\n');
      }
      // One write for all the lines: a crash in it keeps whole the lines before the tear, as
      // separate writes would, and the next append cuts the torn one off.
      const auto start = appendSegmentLine(lines, *current);
      if (!chainStart) chainStart = start;
      // An event can carry megabytes: a buffer that grew past the common batch is let go.
      if (lines.capacity() > kKeptLinesCapacity) lines = std::string();
      // The manifest is left behind: the next open counts the lines from the segment.
      current->entryCount += static_cast<int64_t>(count);
      if (!current->firstEventId) current->firstEventId = entries[first].id;
      current->lastEventId = entries.back().id;
      manifest_.session.currentLeaf = entries.back().id;
      hasUnsavedAppends_ = true;
    }
    if (!madeSegments.empty()) {
      // Synced, so that no entry lands in a segment the stored manifest may not know.
      persistManifest(ManifestWrite::durable);
      hasUnsavedAppends_ = false;
    }
  } catch (...) {
    manifest_.session = sessionBefore;
    manifest_.segments.erase(
        manifest_.segments.begin() + static_cast<std::ptrdiff_t>(segmentCountBefore),
        manifest_.segments.end());
    *findDescriptor(openSegmentId) = openSegmentBefore;
    hasUnsavedAppends_ = hadUnsavedAppends;
    for (const auto& path : madeSegments) event_log_files::removeFileQuietly(path);
    if (chainStart) {
      try {
        event_log_files::truncateFile(segmentPath(*findDescriptor(openSegmentId)), *chainStart);
      } catch (const std::filesystem::filesystem_error&) {
        // Cutting a file shorter needs no room, so this is a disk gone read-only or away: the
        // next writer to open the log counts what stayed, as after a crash.
      }
    }
    throw;
  }
  return entries;
}

std::vector<AgentEventEntry> JSONLAgentEventLog::loadLatestDurables(const AgentEventID& branch,
                                                                    int64_t count) {
  if (count < 1) return {};
  if (auto kept = keptBranchPage(branch, count)) return std::move(*kept);
  const auto descriptors = snapshotNewestFirst();
  const auto newestSequence = descriptors.empty() ? 0 : descriptors.front().sequence;
  if (auto entries = readBranch(descriptors, newestSequence, branch, count)) {
    keepBranch(descriptors, *entries, count);
    return std::move(*entries);
  }
  // Past damage the branch is the one a read from its start finds, so that it is the same
  // whichever way it is paged.
  const auto lines = branchLines(descriptors, branch);
  return decodeBranchLinesBefore(descriptors, *lines, lines->size(), count);
}

std::optional<std::vector<AgentEventEntry>> JSONLAgentEventLog::keptBranchPage(
    const AgentEventID& tip, int64_t count) {
  std::shared_ptr<const KeptBranch> kept;
  {
    std::scoped_lock lock(operationMutex_);
    kept = keptBranch_;
  }
  if (!kept) return std::nullopt;
  const auto& entries = kept->entries;
  // The tip is most often the newest entry read.
  const auto found = std::find_if(entries.rbegin(), entries.rend(),
                                  [&](const AgentEventEntry& entry) { return entry.id == tip; });
  if (found == entries.rend()) return std::nullopt;
  const auto end = found.base();
  const auto held = end - entries.begin();
  if (held < count && !kept->reachesRoot) return std::nullopt;
  return std::vector<AgentEventEntry>(end - std::min<std::ptrdiff_t>(held, count), end);
}

void JSONLAgentEventLog::keepBranch(const std::vector<AgentEventSegmentDescriptor>& newestFirst,
                                    const std::vector<AgentEventEntry>& entries, int64_t count) {
  // The entries take no more memory than the lines they were read from.
  constexpr std::uintmax_t kMaxKeptBytes = 64 * 1024 * 1024;
  std::uintmax_t bytes = 0;
  for (const auto& descriptor : newestFirst) {
    std::error_code error;
    bytes += std::filesystem::file_size(segmentPath(descriptor), error);
    if (error || bytes > kMaxKeptBytes) return;
  }
  auto kept = std::make_shared<const KeptBranch>(KeptBranch{
      entries, static_cast<int64_t>(entries.size()) < count ||
                   (!entries.empty() && !entries.front().parentId)});
  std::scoped_lock lock(operationMutex_);
  keptBranch_ = std::move(kept);
}

std::vector<AgentEventEntry> JSONLAgentEventLog::loadDurablesBefore(const AgentEventID& id,
                                                                    int64_t count) {
  if (count < 1) return {};
  const auto descriptors = snapshotNewestFirst();
  if (descriptors.empty()) throw AgentEventLogError::missingEntry(id.rawValue);
  // The transcript pages back from its oldest entry, so the entry is usually deep in history:
  // its segment is found through the closed segments' links, scanned once for every page
  // after, else it is the newest. A session moved often has thousands of small segments, and
  // searching them one by one cost each page a file opened for each segment newer than it.
  const auto closed = closedLinksOf(descriptors);
  std::unordered_set<std::string_view> segmentIds;
  for (const auto& descriptor : descriptors) segmentIds.insert(descriptor.id.rawValue);
  const std::function<bool(const Link&)> isCopy = [&](const Link& link) {
    return segmentIds.contains(*link.otherSegmentId);
  };
  // The entry's line is the one the walk that weighs every line takes. Where nothing in the
  // closed segments names the entry as a parent, its children lie in the newest segment, and so
  // may a later line of it: that walk then weighs them.
  const auto chosen = chooseEntryLine(id.rawValue, {&closed->index}, isCopy);
  bool isDamaged = !chosen.line && (closed->index.linesById.contains(id.rawValue) ||
                                    closed->index.otherLinesById.contains(id.rawValue));
  if (chosen.line && !chosen.hasChild) {
    // The entry its segment names last goes on in the newest segment as any does.
    const auto sequence = chosen.line->first;
    const auto segment = std::find_if(descriptors.begin(), descriptors.end(),
                                      [&](const auto& item) { return item.sequence == sequence; });
    if (segment == descriptors.end() || segment->lastEventId != id) {
      auto newest = findSegmentEntry(descriptors.front(), id, true, std::nullopt);
      isDamaged = newest.entry.has_value();
    }
  }
  auto position = descriptors.begin();
  std::optional<std::size_t> start;
  if (chosen.line) {
    const auto sequence = chosen.line->first;
    position = std::find_if(descriptors.begin(), descriptors.end(), [&](const auto& descriptor) {
      return descriptor.sequence == sequence;
    });
    start = chosen.line->second->start;
  }
  SegmentEntry found;
  if (!isDamaged) {
    found = findSegmentEntry(*position, id, position == descriptors.begin(), start);
    if (found.skippedLine) {
      std::scoped_lock lock(operationMutex_);
      noteSkippedLine(found.skippedLine);
    }
    // A damaged line beside the entry's, a second line of its id, or the entry's line copied
    // from another segment, is left to the walk that weighs every line.
    isDamaged = found.skippedLine || found.isRepeated ||
                (found.entry && found.entry->segmentId != position->id);
  }
  if (found.entry && !isDamaged) {
    if (!found.entry->parentId) return {};
    // A parent is appended before its children, so the walk starts at this segment, from the
    // entry itself: a line of the parent's id after it in the segment is then no parent.
    if (auto entries = readBranch({position, descriptors.end()}, descriptors.front().sequence,
                                  id, count + 1);
        entries && !entries->empty() && entries->back().id == id) {
      entries->pop_back();
      return std::move(*entries);
    }
    isDamaged = true;
  }
  if (!isDamaged) throw AgentEventLogError::missingEntry(id.rawValue);
  const auto lines = branchLines(descriptors, id);
  return decodeBranchLinesBefore(descriptors, *lines, lines->size() - 1, count);
}

std::vector<AgentEventEntry> JSONLAgentEventLog::loadEarliestDurables(const AgentEventID& branch,
                                                                      int64_t count) {
  if (count < 1) return {};
  const auto descriptors = snapshotNewestFirst();
  const auto lines = branchLines(descriptors, branch);
  return decodeBranchLinesFrom(descriptors, *lines, 0, count);
}

std::vector<AgentEventEntry> JSONLAgentEventLog::loadDurablesAfter(const AgentEventID& id,
                                                                   const AgentEventID& branch,
                                                                   int64_t count) {
  if (count < 1) return {};
  const auto descriptors = snapshotNewestFirst();
  const auto lines = branchLines(descriptors, branch);
  const auto found = std::find_if(lines->begin(), lines->end(),
                                  [&](const BranchLine& line) { return line.id == id; });
  if (found == lines->end()) return {};
  const auto first = static_cast<std::size_t>(found - lines->begin()) + 1;
  return decodeBranchLinesFrom(descriptors, *lines, first, count);
}

void JSONLAgentEventLog::setCurrentLeaf(const std::optional<AgentEventID>& leaf) {
  std::scoped_lock lock(operationMutex_);
  claimWriting();
  if (leaf) {
    bool isStored = false;
    for (const auto* descriptor : descriptorsNewestFirst()) {
      const auto entries = loadSegmentEntries(*descriptor);
      isStored = std::any_of(entries.begin(), entries.end(),
                             [&](const AgentEventEntry& entry) { return entry.id == *leaf; });
      if (isStored) break;
    }
    if (!isStored) throw AgentEventLogError::missingEntry(leaf->rawValue);
  }
  // A move the disk refuses is no move: kept in memory, the next append would hang under a
  // leaf the stored log never had, on the branch the caller was told was not taken.
  const auto leafBefore = std::exchange(manifest_.session.currentLeaf, leaf);
  try {
    persistManifest(ManifestWrite::durable);
  } catch (...) {
    manifest_.session.currentLeaf = leafBefore;
    throw;
  }
  hasUnsavedAppends_ = false;
}

bool JSONLAgentEventLog::tryTakeWriteLock() {
  std::scoped_lock lock(operationMutex_);
  if (isWriter_) return true;
  if (!history_files::tryLockExclusive(directory_, root_)) return false;
  isWriter_ = true;
  isHeldBack_ = false;
  adoptStoredStateAsWriter();
  return true;
}

void JSONLAgentEventLog::releaseWriteLock() {
  std::scoped_lock lock(operationMutex_);
  isHeldBack_ = true;
  if (!isWriter_) return;
  if (hasUnsavedAppends_) {
    try {
      persistManifest(ManifestWrite::lazy);
      hasUnsavedAppends_ = false;
    } catch (const std::exception&) {
      // Nothing is lost: the next writer to open the log counts the entries from the segment.
    }
  }
  platform::unlock(directory_);
  isWriter_ = false;
}

void JSONLAgentEventLog::claimWriting() {
  if (isWriter_) return;
  if (isHeldBack_ || !history_files::tryLockExclusive(directory_, root_)) {
    throw AgentEventLogError::openElsewhere(root_.string());
  }
  isWriter_ = true;
  adoptStoredStateAsWriter();
}

JSONLAgentEventLog::CurrentSegmentScan JSONLAgentEventLog::countUnlistedEntries() {
  const auto& currentSegmentId = manifest_.session.currentSegmentId;
  auto* current = currentSegmentId ? findDescriptor(*currentSegmentId) : nullptr;
  if (current == nullptr) return {};
  // Each append takes a line of its own after the segment's header, and the manifest counts
  // the lines appended, whether they still decode or not. The unlisted lines are the ones
  // after the line of the entry it names last (past its count when it names none): a count
  // alone would take a line appended since for a listed one where as many were lost. Only the
  // unlisted lines are decoded, so what a clean close leaves costs one decoded line.
  const auto& listedLast = current->lastEventId;
  int64_t lineNumber = 0;
  int64_t lines = 0;
  bool isFirst = true;
  bool isPastListed = false;
  // The ids of the listed lines: a line that repeats one is a copy, not an append, and the
  // first line of an id is its line.
  std::unordered_set<std::string> listedIds;
  std::vector<AgentEventID> unlisted;
  std::optional<std::string> skippedLine;
  const auto leaf = manifest_.session.currentLeaf;
  bool holdsLeaf = false;
  try {
    const auto path = segmentPath(*current);
    // Only the writer cuts the segment being written, and a writer holds the lock throughout:
    // its own scan can take the file's pages as they are instead of copying each line in one
    // read, which reads a megabyte line again at each doubling of its buffer.
    const auto isFound = event_log_files::forEachCompleteLine(
        path, !isWriter_, [&](std::size_t start, std::string_view line) {
          ++lineNumber;
          if (line.empty()) return true;
          if (std::exchange(isFirst, false) && isSegmentHeader(line)) return true;
          ++lines;
          if (!listedLast && lines > current->entryCount) isPastListed = true;
          if (!isPastListed) {
            std::optional<std::string> id;
            if (const auto links = readEntryLineLinks(line)) {
              id.emplace(links->id);
            } else {
              // A line of another shape than the log writes now, or a damaged one, is decoded
              // in full.
              std::optional<std::string> note;
              auto decoded = decodeStoredLine(path, start, lineNumber, line, note);
              const auto* entry =
                  decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr;
              if (entry == nullptr) return true;
              id = entry->id.rawValue;
            }
            holdsLeaf = holdsLeaf || (leaf && *id == leaf->rawValue);
            isPastListed = listedLast && *id == listedLast->rawValue;
            listedIds.insert(std::move(*id));
            return true;
          }
          auto decoded = decodeStoredLine(path, start, lineNumber, line, skippedLine);
          if (const auto* entry =
                  decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr) {
            holdsLeaf = holdsLeaf || entry->id == leaf;
            // An append names the segment it went into: a line naming another is a copy of a
            // line stored there (another program's, or a person's edit), and taking it for an
            // append would move the leaf onto it.
            const bool isCopy = entry->segmentId != current->id;
            if (isCopy && !skippedLine) {
              skippedLine = fmt::format("{}: line {} repeats an entry of another segment and is "
                                        "skipped",
                                        path.string(), lineNumber);
            }
            // A later line of the entry listed last is its line where the earlier one was an
            // older line given its id in place: the lines before it are listed too.
            if (!isCopy && entry->id == listedLast) {
              unlisted.clear();
              return true;
            }
            if (listedIds.insert(entry->id.rawValue).second && !isCopy) {
              unlisted.push_back(entry->id);
            }
          }
          return true;
        });
    // Lines the manifest counts are gone (cut off, or the file emptied), or the line of the
    // entry it names last: what it says of the segment and of the leaf may name one of them.
    if (!isFound || lines < current->entryCount || (listedLast && !isPastListed)) {
      return {StoredTail::damaged, false};
    }
  } catch (const AgentEventLogError&) {
    return {StoredTail::damaged, false};  // a misnamed segment
  }
  if (lines == current->entryCount && unlisted.empty()) return {StoredTail::asListed, holdsLeaf};
  // A line the manifest does not list whose id a line of another segment holds is a newer line
  // given an older entry's id in place, or a copy: taken for an append, it would move the leaf
  // onto it. Which line is the entry's is for the rebuild, which weighs every line.
  if (!unlisted.empty() && isHeldInOtherSegment(unlisted, *current)) {
    return {StoredTail::damaged, false};
  }
  noteSkippedLine(skippedLine);
  current->entryCount = lines;
  if (unlisted.empty()) return {StoredTail::extended, holdsLeaf};
  if (!current->firstEventId) current->firstEventId = unlisted.front();
  current->lastEventId = unlisted.back();
  // Only an append leaves a line the manifest does not list, and each append makes its entry
  // the leaf.
  manifest_.session.currentLeaf = unlisted.back();
  return {StoredTail::extended, true};
}

bool JSONLAgentEventLog::isHeldInOtherSegment(const std::vector<AgentEventID>& ids,
                                              const AgentEventSegmentDescriptor& current) const {
  std::vector<std::string> members;
  members.reserve(ids.size());
  for (const auto& id : ids) members.push_back("},\"id\":\"" + id.rawValue + "\"");
  for (const auto* descriptor : descriptorsNewestFirst()) {
    if (descriptor->id == current.id) continue;
    bool isHeld = false;
    (void)event_log_files::forEachCompleteLine(
        segmentPath(*descriptor), false, [&](std::size_t, std::string_view line) {
          isHeld = std::any_of(members.begin(), members.end(), [&](const std::string& member) {
            return line.find(member) != std::string_view::npos;
          });
          return !isHeld;
        });
    if (isHeld) return true;
  }
  return false;
}

bool JSONLAgentEventLog::isLeafInOlderSegment() const {
  const auto& leaf = manifest_.session.currentLeaf;
  if (!leaf) return true;
  // A leaf outside the current segment is one a new segment opened under, or one set back.
  for (const auto* descriptor : descriptorsNewestFirst()) {
    if (descriptor->id == manifest_.session.currentSegmentId) continue;
    bool isStored = false;
    const auto path = segmentPath(*descriptor);
    (void)event_log_files::forEachCompleteLine(
        path, false, [&](std::size_t start, std::string_view line) {
          if (line.find(leaf->rawValue) == std::string_view::npos) return true;
          if (const auto links = readEntryLineLinks(line)) {
            isStored = links->id == leaf->rawValue;
          } else {
            std::optional<std::string> note;
            auto decoded = decodeStoredLine(path, start, 0, line, note);
            const auto* entry = decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr;
            isStored = entry != nullptr && entry->id == *leaf;
          }
          return !isStored;
        });
    if (isStored) return true;
  }
  return false;
}

void JSONLAgentEventLog::persistRecoveredManifest() {
  try {
    persistManifest(ManifestWrite::durable);
  } catch (const std::filesystem::filesystem_error&) {
    // On a read-only or full disk the recovered manifest serves from memory.
  }
}

void JSONLAgentEventLog::refreshIfReading() {
  if (!isWriter_ && readStoredManifest()) (void)countUnlistedEntries();
}

bool JSONLAgentEventLog::readStoredManifest() {
  const auto stored = event_log_files::readFile(manifestPath());
  if (!stored) return false;
  // A manifest that does not decode is left as it is: repairing it could lose the history.
  manifest_ = decodeStoredManifest(*stored);
  closedSegmentsJson_.clear();
  encodedClosedSegments_ = 0;
  return true;
}

void JSONLAgentEventLog::ensureWritableSegment(const std::optional<AgentEventID>& parentId) {
  const auto& currentSegmentId = manifest_.session.currentSegmentId;
  if (!currentSegmentId) {
    createSegment(0, std::nullopt, parentId);
    return;
  }
  const auto* current = findDescriptor(*currentSegmentId);
  if (current == nullptr) throw AgentEventLogError::missingCurrentSegment();
  if (current->entryCount < maxEntriesPerSegment_ && continuesSegment(*current, parentId)) return;
  const auto closing = *current;
  const auto footerStart = closeSegment(closing);
  try {
    createSegment(closing.sequence + 1, closing.id, parentId);
  } catch (...) {
    // The append fails as a whole: the segment stays open for the next try.
    try {
      event_log_files::truncateFile(segmentPath(closing), footerStart);
    } catch (const std::filesystem::filesystem_error&) {
      // A second footer after the one left here is skipped by every read, as the first is.
    }
    throw;
  }
}

bool JSONLAgentEventLog::continuesSegment(const AgentEventSegmentDescriptor& descriptor,
                                          const std::optional<AgentEventID>& parentId) const {
  // A line lost later is joined past to the intact entry stored just before it, or to the base
  // its segment's header names. An append that hangs anywhere else (a retry, a move back, a new
  // root) opens a segment whose header names its parent, the one lasting record of the move:
  // the manifest that holds the leaf is replaced at its next write.
  if (descriptor.lastEventId) return descriptor.lastEventId == parentId;
  const auto header = readOwnHeader(descriptor.sequence, descriptor.id);
  return header && header->baseParentId == parentId;
}

void JSONLAgentEventLog::createSegment(int64_t sequence,
                                       const std::optional<AgentEventSegmentID>& previousSegmentId,
                                       const std::optional<AgentEventID>& baseParentId) {
  const auto descriptor = startSegment(sequence, previousSegmentId, baseParentId);
  const auto path = segmentPath(descriptor);
  const auto manifestBefore = manifest_;
  manifest_.segments.push_back(descriptor);
  manifest_.session.currentSegmentId = descriptor.id;
  try {
    // Synced, so that no entry lands in a segment the stored manifest may not know. The first
    // segment is the exception: a manifest that a power loss left without it lists no segment
    // at all, and the next open rebuilds it from the segment files, so a new session's first
    // request need not wait for the disk.
    persistManifest(sequence == 0 ? ManifestWrite::lazy : ManifestWrite::durable);
  } catch (...) {
    manifest_ = manifestBefore;
    event_log_files::removeFileQuietly(path);
    throw;
  }
  hasUnsavedAppends_ = false;
}

AgentEventSegmentDescriptor JSONLAgentEventLog::startSegment(
    int64_t sequence, const std::optional<AgentEventSegmentID>& previousSegmentId,
    const std::optional<AgentEventID>& baseParentId) {
  const AgentEventSegmentID id{platform::newUuidV4()};
  AgentEventSegmentDescriptor descriptor{id,
                                         sequence,
                                         previousSegmentId,
                                         std::nullopt,
                                         std::nullopt,
                                         0,
                                         segmentFilename(sequence, id)};
  const AgentEventSegmentHeader header{
      id,          manifest_.session.id, sequence, previousSegmentId, platform::currentTimeMs(),
      baseParentId};
  const auto line = encodeEventSegmentLine(AgentEventSegmentLine{header});
  const auto path = segmentPath(descriptor);
  event_log_files::createNewFile(path);
  try {
    appendSegmentLine(line, descriptor);
  } catch (...) {
    // A segment without its header would be unreadable; it is not listed, so it can go.
    event_log_files::removeFileQuietly(path);
    throw;
  }
  return descriptor;
}

uint64_t JSONLAgentEventLog::closeSegment(const AgentEventSegmentDescriptor& descriptor) {
  const AgentEventSegmentFooter footer{descriptor.id, descriptor.entryCount,
                                       descriptor.firstEventId, descriptor.lastEventId,
                                       platform::currentTimeMs()};
  return appendSegmentLine(encodeEventSegmentLine(AgentEventSegmentLine{footer}), descriptor);
}

uint64_t JSONLAgentEventLog::appendSegmentLine(const std::string& line,
                                               const AgentEventSegmentDescriptor& descriptor) {
  // The segment being written stays open, which spares each append opening it by its path and
  // reading its tail; a file removed or replaced meanwhile is opened again by its name, as
  // before each append.
  std::optional<uint64_t> start;
  if (appender_.isOpen() && appenderSegmentId_ == descriptor.id) {
    start = event_log_files::appendLineIfLinked(appender_, appenderPath_, line, appenderEnd_);
  }
  if (!start) {
    auto path = segmentPath(descriptor);
    appender_ = event_log_files::openForAppending(path);
    appenderSegmentId_ = descriptor.id;
    appenderPath_ = std::move(path);
    appenderEnd_.reset();
    start = event_log_files::appendLineIfLinked(appender_, appenderPath_, line, std::nullopt);
    if (!start) throw AgentEventLogError::missingSegmentFile(appenderPath_.string());
  }
  appenderEnd_ = *start + line.size();
  return *start;
}

void JSONLAgentEventLog::noteSkippedLine(const std::optional<std::string>& note) {
  if (!skippedLine_) skippedLine_ = note;
}

std::optional<std::string> JSONLAgentEventLog::skippedLine() {
  std::scoped_lock lock(operationMutex_);
  return skippedLine_;
}

std::filesystem::path JSONLAgentEventLog::segmentPath(
    const AgentEventSegmentDescriptor& descriptor) const {
  if (!descriptor.path) throw AgentEventLogError::missingSegmentPath(descriptor.id.rawValue);
  // The stored name is only compared, never used: a name of the log's own making is a bare
  // file name inside the root, whatever a copied or altered manifest says.
  if (descriptor.sequence < 0 || !event_log_files::isLowercaseUuid(descriptor.id.rawValue) ||
      *descriptor.path != segmentFilename(descriptor.sequence, descriptor.id)) {
    throw AgentEventLogError::invalidSegmentPath(descriptor.id.rawValue);
  }
  return root_ / segmentFilename(descriptor.sequence, descriptor.id);
}

AgentEventSegmentDescriptor* JSONLAgentEventLog::findDescriptor(const AgentEventSegmentID& id) {
  // From the newest: the one asked for is nearly always the current segment, the last.
  const auto found = std::find_if(
      manifest_.segments.rbegin(), manifest_.segments.rend(),
      [&](const AgentEventSegmentDescriptor& descriptor) { return descriptor.id == id; });
  return found == manifest_.segments.rend() ? nullptr : &*found;
}

std::vector<const AgentEventSegmentDescriptor*> JSONLAgentEventLog::descriptorsNewestFirst() const {
  std::vector<const AgentEventSegmentDescriptor*> descriptors;
  descriptors.reserve(manifest_.segments.size());
  for (const auto& descriptor : manifest_.segments) descriptors.push_back(&descriptor);
  std::stable_sort(descriptors.begin(), descriptors.end(), [](const auto* left, const auto* right) {
    return left->sequence > right->sequence;
  });
  return descriptors;
}

std::vector<AgentEventSegmentDescriptor> JSONLAgentEventLog::snapshotNewestFirst() {
  std::scoped_lock lock(operationMutex_);
  refreshIfReading();
  std::vector<AgentEventSegmentDescriptor> descriptors;
  descriptors.reserve(manifest_.segments.size());
  for (const auto* descriptor : descriptorsNewestFirst()) descriptors.push_back(*descriptor);
  return descriptors;
}

void JSONLAgentEventLog::persistManifest(ManifestWrite write) {
  const auto bytes = encodeManifest();
  try {
    event_log_files::replaceFile(manifestPath(), bytes, write == ManifestWrite::durable);
  } catch (const std::filesystem::filesystem_error&) {
    // A durable write syncs the folder after the rename, so it can fail with the new manifest
    // already in place. Taking back the segments it lists would leave a stored log whose
    // current segment is gone, and every later append failing; so a manifest that made it is
    // stored, as it would be had the folder sync been a crash instead.
    if (!isStoredManifest(bytes)) throw;
  }
}

bool JSONLAgentEventLog::isStoredManifest(std::string_view bytes) const {
  try {
    return platform::readFileIfExists(manifestPath(), event_log_files::kMaxEventLogFileBytes) ==
           bytes;
  } catch (const std::filesystem::filesystem_error&) {
    return false;
  }
}

std::string JSONLAgentEventLog::encodeManifest() {
  // The same bytes as encoding the whole manifest (keys sorted: "segments" before "session"),
  // but a closed segment's descriptor never changes again, so its encoding is kept: an append
  // costs the same at the millionth event as at the first.
  const auto& segments = manifest_.segments;
  const auto closedCount = segments.empty() ? 0 : segments.size() - 1;
  if (encodedClosedSegments_ > closedCount) {
    // A segment whose opening failed was taken back.
    closedSegmentsJson_.clear();
    encodedClosedSegments_ = 0;
  }
  for (; encodedClosedSegments_ < closedCount; ++encodedClosedSegments_) {
    if (encodedClosedSegments_ > 0) closedSegmentsJson_.push_back(',');
    closedSegmentsJson_ +=
        history_coding::encodeDocument(platform::encode(segments[encodedClosedSegments_]));
  }
  std::string out = R"({"segments":[)";
  out += closedSegmentsJson_;
  if (!segments.empty()) {
    if (closedCount > 0) out.push_back(',');
    out += history_coding::encodeDocument(platform::encode(segments.back()));
  }
  out += R"(],"session":)";
  out += history_coding::encodeDocument(platform::encode(manifest_.session));
  out.push_back('}');
  return out;
}

}  // namespace brivel::agent
