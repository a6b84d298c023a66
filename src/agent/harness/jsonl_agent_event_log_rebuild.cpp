// Bringing a writer's manifest back in line with the segment files: after a crash the manifest
// may miss the last lines of a segment, miss a segment, or (on a file system that does not
// order a rename after the data it names) not decode at all. The segment files hold the whole
// history, so the manifest is rebuilt from them rather than the log refusing to open.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/entry_line_links.hpp"
#include "agent/harness/event_log_files.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kEventSegmentSuffix = ".jsonl";

struct NamedEventSegment {
  int64_t sequence = 0;
  AgentEventSegmentID id;
  // A regular file, not a link to one.
  bool isRegularFile = false;
};

// A name of the log's own making ("%06d-<uuid>.jsonl"), else nothing.
std::optional<NamedEventSegment> parseEventSegmentName(std::string_view name) {
  if (!name.ends_with(kEventSegmentSuffix)) return std::nullopt;
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  int64_t sequence = 0;
  const auto digits = name.substr(0, dash);
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
  if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
  const auto id = name.substr(dash + 1, name.size() - dash - 1 - kEventSegmentSuffix.size());
  if (!event_log_files::isLowercaseUuid(id)) return std::nullopt;
  // The name the log gives the segment: six digits at least, and no leading zero past six. Told
  // from the digits, not by formatting the name again: an open reads every segment's name.
  if (digits.size() < 6 || (digits.size() > 6 && digits.front() == '0')) return std::nullopt;
  return NamedEventSegment{sequence, AgentEventSegmentID{std::string(id)}, false};
}

std::vector<NamedEventSegment> listEventSegments(const std::filesystem::path& root) {
  std::vector<NamedEventSegment> segments;
  for (const auto& item : std::filesystem::directory_iterator(root)) {
    if (auto segment = parseEventSegmentName(item.path().filename().string())) {
      // The listing's own record of the type: a session retried thousands of times has as many
      // files, and asking the system of each one was a good part of its open.
      segment->isRegularFile = !item.is_symlink() && item.is_regular_file();
      segments.push_back(std::move(*segment));
    }
  }
  std::sort(segments.begin(), segments.end(),
            [](const auto& left, const auto& right) { return left.sequence < right.sequence; });
  return segments;
}

// Orders named segments by sequence, and finds those of one sequence among them.
struct SequenceOrder {
  bool operator()(const NamedEventSegment& segment, int64_t sequence) const {
    return segment.sequence < sequence;
  }
  bool operator()(int64_t sequence, const NamedEventSegment& segment) const {
    return sequence < segment.sequence;
  }
};

// The id after the last `"key":"` of `bytes`, when it is one of the log's making.
std::optional<std::string> idAfterMember(std::string_view bytes, std::string_view key) {
  const auto member = fmt::format("\"{}\":\"", key);
  const auto at = bytes.rfind(member);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + member.size();
  const auto id = bytes.substr(start, std::min(bytes.find('"', start), bytes.size()) - start);
  if (!event_log_files::isLowercaseUuid(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace

JSONLAgentEventLog::StoredPlace JSONLAgentEventLog::placeInDamagedManifest(
    std::string_view bytes) {
  // The session comes last in the manifest, and a descriptor holds no object of its own: what a
  // damaged manifest still shows of them is read member by member.
  StoredPlace place;
  if (auto leaf = idAfterMember(bytes, "currentLeaf")) place.leaf = AgentEventID{std::move(*leaf)};
  const auto currentId = idAfterMember(bytes, "currentSegmentId");
  if (!currentId) return place;
  const auto at = bytes.find(fmt::format("\"id\":\"{}\"", *currentId));
  const auto open = at == std::string_view::npos ? at : bytes.rfind('{', at);
  const auto close = at == std::string_view::npos ? at : bytes.find('}', at);
  if (open == std::string_view::npos || close == std::string_view::npos) return place;
  try {
    place.current = platform::decode<AgentEventSegmentDescriptor>(
        history_coding::decodeDocument(bytes.substr(open, close + 1 - open)));
  } catch (const platform::JsonDecodingError&) {
    // A descriptor the damage reached says nothing.
  }
  return place;
}

void JSONLAgentEventLog::adoptStoredStateAsWriter() {
  bool isStored = false;
  StoredPlace stored;
  try {
    isStored = readStoredManifest();
    if (isStored) {
      stored.leaf = manifest_.session.currentLeaf;
      if (const auto& currentId = manifest_.session.currentSegmentId) {
        if (const auto* current = findDescriptor(*currentId)) stored.current = *current;
      }
    }
  } catch (const platform::JsonDecodingError&) {
    if (const auto bytes = event_log_files::readFile(manifestPath())) {
      stored = placeInDamagedManifest(*bytes);
    }
    // Kept beside the log rather than overwritten, in case it holds something the segments
    // do not.
    std::filesystem::rename(manifestPath(), root_ / "manifest.json.unreadable");
  }
  // Whatever the stored manifest says that the files do not bear out is repaired here, before
  // the first append could build on it: a segment listed but gone or named outside the log, a
  // segment's lines lost after the manifest counted them, or a leaf no line holds any more.
  if (isStored && hasConsistentCursor() && matchesSegmentFiles()) {
    const auto scan = countUnlistedEntries();
    if (scan.tail != StoredTail::damaged && (scan.holdsLeaf || isLeafInOlderSegment())) {
      if (scan.tail == StoredTail::extended) persistRecoveredManifest();
      return;
    }
  }
  rebuildManifestFromSegments(stored);
  // A manifest that lists no segment holds nothing the next open could not rebuild, whether a
  // power loss leaves it whole, empty or gone; the first segment's creation writes it again,
  // synced. Not syncing it here keeps two disk flushes off a new session's first request.
  persistManifest(manifest_.segments.empty() ? ManifestWrite::lazy : ManifestWrite::durable);
}

std::optional<AgentEventSegmentHeader> JSONLAgentEventLog::readOwnHeader(
    int64_t sequence, const AgentEventSegmentID& id) const {
  // A file under one of the log's names whose header is another's (a segment of another
  // session copied in, or renamed) holds nothing of this log.
  const auto path = root_ / segmentFilename(sequence, id);
  std::optional<AgentEventSegmentHeader> found;
  try {
    (void)event_log_files::forEachCompleteLine(
        path, false, [&](std::size_t, std::string_view line) {
          try {
            auto decoded = decodeEventSegmentLine(line);
            if (auto* header = std::get_if<AgentEventSegmentHeader>(&decoded.record);
                header != nullptr && header->id == id && header->sequence == sequence &&
                header->sessionId == manifest_.session.id) {
              found = std::move(*header);
              // A base parent under a garbled key is still the leaf the segment opened under.
              if (const auto garbled = found->baseParentId ? std::nullopt
                                                            : readGarbledBaseParent(line)) {
                found->baseParentId = AgentEventID{std::string(*garbled)};
              }
            }
          } catch (const platform::JsonDecodingError&) {
          }
          return false;
        });
  } catch (const std::filesystem::filesystem_error&) {
    // Nothing the log can read as a segment (a link, a directory, a failed read) is one of
    // its own; a later open looks again.
  }
  return found;
}

bool JSONLAgentEventLog::matchesSegmentFiles() const {
  // A session moved thousands of times has as many segments: the checks look ids up in a hash
  // set and files up by sequence, where sets of strings and a path built for each segment were
  // most of the cost of opening it.
  std::unordered_set<std::string_view> listed;
  listed.reserve(manifest_.segments.size());
  for (const auto& descriptor : manifest_.segments) listed.insert(descriptor.id.rawValue);
  const auto found = listEventSegments(root_);
  const bool listsEveryFile =
      std::all_of(found.begin(), found.end(), [&](const NamedEventSegment& segment) {
        return listed.contains(segment.id.rawValue) ||
               !readOwnHeader(segment.sequence, segment.id).has_value();
      });
  if (!listsEveryFile) return false;
  return std::all_of(
      manifest_.segments.begin(), manifest_.segments.end(),
      [&](const AgentEventSegmentDescriptor& descriptor) {
        // A stored name of no file the log makes for the segment is no name of the log's.
        const auto named = descriptor.path ? parseEventSegmentName(*descriptor.path) : std::nullopt;
        if (!named || named->sequence != descriptor.sequence || named->id != descriptor.id) {
          return false;
        }
        const auto [first, last] = std::equal_range(
            found.begin(), found.end(), descriptor.sequence,
            SequenceOrder{});
        return std::any_of(first, last, [&](const NamedEventSegment& segment) {
          return segment.isRegularFile && segment.id == descriptor.id;
        });
      });
}

bool JSONLAgentEventLog::hasConsistentCursor() const {
  // Segments are listed in the order they were made, and only the newest takes entries. A
  // manifest that says otherwise (no current segment beside listed ones, or a closed one as
  // current) would have the next append open a second segment 0 or add to a closed one, and
  // the branch through it could no longer be walked: it is rebuilt before any append.
  const auto& segments = manifest_.segments;
  for (std::size_t position = 1; position < segments.size(); ++position) {
    if (segments[position].sequence <= segments[position - 1].sequence) return false;
  }
  const auto& current = manifest_.session.currentSegmentId;
  if (segments.empty()) return !current;
  return current == segments.back().id;
}

void JSONLAgentEventLog::rebuildManifestFromSegments(const StoredPlace& stored) {
  // The session record is the one the log was opened with; the cursors follow the segments:
  // the last append made its entry the leaf, so the newest stored entry is the leaf again.
  auto session = manifest_.session;
  session.currentLeaf = std::nullopt;
  session.currentSegmentId = std::nullopt;
  std::vector<AgentEventSegmentDescriptor> descriptors;
  // A later copy of an id is no new entry, and never the leaf.
  std::unordered_set<std::string> storedIds;
  // The ids a line or a segment's header names as a parent, or a footer names as the entry of
  // the line just before it: their lines are placed, and a later line of one is no entry.
  std::unordered_set<std::string> namedParents;
  const auto namedSegments = listEventSegments(root_);
  std::unordered_set<std::string> segmentIds;
  for (const auto& named : namedSegments) segmentIds.insert(named.id.rawValue);
  std::optional<AgentEventID> newestBaseParent;
  for (const auto& named : namedSegments) {
    const auto header = readOwnHeader(named.sequence, named.id);
    // A file created but never headed (a crash in between) holds nothing to keep, and one
    // headed as another's holds nothing of this log.
    if (!header) continue;
    if (header->baseParentId) namedParents.insert(header->baseParentId->rawValue);
    AgentEventSegmentDescriptor descriptor{named.id,
                                           named.sequence,
                                           header->previousSegmentId,
                                           std::nullopt,
                                           std::nullopt,
                                           0,
                                           segmentFilename(named.sequence, named.id)};
    const auto path = root_ / *descriptor.path;
    int64_t lineNumber = 0;
    std::optional<std::string> skippedLine;
    // The entry the segment named last before its last line, and whether that line's id was
    // held by an earlier line.
    std::optional<AgentEventID> lastButOne;
    bool isLastRepeated = false;
    // The id of the entry line just read, for the footer after it.
    std::optional<AgentEventID> previousLineId;
    (void)event_log_files::forEachCompleteLine(
        path, &named == &namedSegments.back(), [&](std::size_t start, std::string_view line) {
          // Decoded as the readers decode it, so the leaf is the newest entry they find.
          if (++lineNumber == 1 || line.empty()) return true;
          auto decoded = decodeStoredLine(path, start, lineNumber, line, skippedLine);
          const auto lineBefore = std::exchange(previousLineId, std::nullopt);
          if (const auto* footer =
                  decoded ? std::get_if<AgentEventSegmentFooter>(&decoded->record) : nullptr;
              footer != nullptr && footer->lastEventId && footer->lastEventId == lineBefore) {
            namedParents.insert(footer->lastEventId->rawValue);
          }
          if (!decoded) {
            // A line no reader can decode was still an append: counted, so that a later open
            // compares the lines it finds with the lines appended.
            descriptor.entryCount += 1;
          } else if (const auto* entry = std::get_if<AgentEventEntry>(&decoded->record)) {
            descriptor.entryCount += 1;
            // A line naming another of the log's segments is a copy of one stored there, in
            // whichever segment it lies, and never an append.
            if (entry->segmentId && *entry->segmentId != named.id &&
                segmentIds.contains(entry->segmentId->rawValue)) {
              return true;
            }
            previousLineId = entry->id;
            // A later line of an id is a copy once a line has named the id as its parent or a
            // footer has named the earlier line's entry; before that, the earlier line was an
            // older one given the id in place.
            const bool isRepeated = !storedIds.insert(entry->id.rawValue).second;
            if (entry->parentId) namedParents.insert(entry->parentId->rawValue);
            if (isRepeated && namedParents.contains(entry->id.rawValue)) return true;
            if (!descriptor.firstEventId) descriptor.firstEventId = entry->id;
            lastButOne = std::exchange(descriptor.lastEventId, entry->id);
            isLastRepeated = isRepeated;
          }
          return true;
        });
    // A last line holding an earlier line's id, where the stored manifest names another last
    // entry of this segment, one no line holds: that entry's line, given the earlier id in
    // place. Taken for an append, it would move the leaf onto it.
    if (isLastRepeated && stored.current && stored.current->id == descriptor.id &&
        stored.current->lastEventId && stored.current->lastEventId != descriptor.lastEventId &&
        !storedIds.contains(stored.current->lastEventId->rawValue)) {
      descriptor.lastEventId = lastButOne;
      if (!descriptor.lastEventId) descriptor.firstEventId.reset();
    }
    // An empty newest segment was opened under the leaf its header names.
    session.currentLeaf = descriptor.lastEventId ? descriptor.lastEventId : header->baseParentId;
    newestBaseParent = header->baseParentId;
    session.currentSegmentId = descriptor.id;
    descriptors.push_back(std::move(descriptor));
  }
  // The leaf the stored manifest names is where the person left the branch (a move writes only
  // the manifest), where a line still holds it and nothing was appended after it was written:
  // each append makes its entry the leaf. Appends since are lines of the newest segment past
  // the one it named last, or, where its descriptor is unreadable, entries of a newest
  // segment opened under that leaf.
  // A leaf whose own line was lost gives way to the entry its branch joins past it.
  if (stored.leaf && !descriptors.empty()) {
    const auto& newest = descriptors.back();
    bool isAppendedSince = newest.lastEventId && stored.leaf == newestBaseParent;
    if (stored.current) {
      isAppendedSince = stored.current->id != newest.id ||
                        (newest.lastEventId && newest.lastEventId != stored.current->lastEventId &&
                         newest.entryCount >= stored.current->entryCount);
    }
    if (!isAppendedSince && storedIds.contains(stored.leaf->rawValue)) {
      session.currentLeaf = stored.leaf;
    } else if (!isAppendedSince) {
      // The entry joined may be lost too, when the damage reached neighbouring lines: the
      // branch is followed on until it meets a line that holds its entry.
      // What the stored manifest said of the newest segment's last entry places a lost line
      // where the files no longer show it.
      std::vector<AgentEventSegmentDescriptor> newestFirst(descriptors.rbegin(),
                                                           descriptors.rend());
      if (stored.current && stored.current->id == newestFirst.front().id &&
          stored.current->lastEventId) {
        newestFirst.front().lastEventId = stored.current->lastEventId;
      }
      std::unordered_set<std::string> joined;
      auto missing = *stored.leaf;
      while (!storedIds.contains(missing.rawValue) && joined.insert(missing.rawValue).second) {
        auto join = joinPastDamagedParent(newestFirst, *stored.leaf, missing);
        noteSkippedLine(join.skippedLine);
        if (!join.joined) break;
        session.currentLeaf = std::move(*join.joined);
        if (!session.currentLeaf) break;
        missing = *session.currentLeaf;
      }
    }
  }
  // A base parent whose line is gone is no leaf to append under: the branch starts anew.
  if (session.currentLeaf && !storedIds.contains(session.currentLeaf->rawValue)) {
    session.currentLeaf = std::nullopt;
  }
  manifest_ = AgentEventLogManifest{std::move(session), std::move(descriptors)};
  closedSegmentsJson_.clear();
  encodedClosedSegments_ = 0;
}

}  // namespace brivel::agent
