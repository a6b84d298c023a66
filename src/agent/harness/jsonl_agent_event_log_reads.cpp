// Reading the log: a segment's entries, and the entries of one branch walked back from its
// leaf across segments, decoded a few segments at a time.

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/entry_line_links.hpp"
#include "agent/harness/event_log_files.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "platform/json_decoding_error.hpp"
#include "platform/json_string_escape.hpp"
#include "platform/parallel_for.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

/// Segments a long branch walk decodes at once: enough to cut a full-history read to a
/// fraction, few enough to leave the machine's other work its cores.
constexpr std::size_t kWalkDecodeThreads = 4;

// The bytes read from the end of a segment for each entry a short walk wants there, and the
// fewest and most read: an event line is commonly a few hundred bytes, one with an image or a
// long tool output far more, and a tail too short for the walk only costs the whole read.
constexpr std::size_t kTailBytesPerEntry = 4 * 1024;
constexpr std::size_t kMinTailBytes = 64 * 1024;
constexpr std::size_t kMaxTailBytes = 1024 * 1024;
// A branch that leaves the tail (entries of megabytes, a pasted file's) is followed further
// back, each time this many times as far from the end, up to the most bytes held at once: the
// whole read would decode every entry of the segment, each megabyte of text of them, where the
// page wants a few.
constexpr std::size_t kTailGrowth = 4;
constexpr std::size_t kMaxGrownTailBytes = 64 * 1024 * 1024;

// The members the log writes on an entry line.
constexpr std::string_view kEntryLineMembers[] = {"event",     "id",        "parentId", "segmentId",
                                                  "sessionId", "timestamp", "type"};

// Whether `decoded`, read from `line`, is a root whose line holds a member the log never writes
// on one. Such a line most likely had its "parentId" key garbled: read as a root, it would cut
// everything before it off the branch with nothing to show for it.
bool isRootWithUnwrittenMember(const AgentEventSegmentLine& decoded, std::string_view line) {
  const auto* entry = std::get_if<AgentEventEntry>(&decoded.record);
  // A line of the writer's own shape holds no other member; only the others are parsed again,
  // and only for a root, which a branch has one of.
  if (entry == nullptr || entry->parentId || readEntryLineLinks(line)) return false;
  const auto json = history_coding::decodeDocument(line);
  if (!json.is_object()) return false;
  return std::any_of(json.items().begin(), json.items().end(), [](const auto& member) {
    // A null parent is a root however it was written.
    return !member.value().is_null() &&
           std::find(std::begin(kEntryLineMembers), std::end(kEntryLineMembers), member.key()) ==
               std::end(kEntryLineMembers);
  });
}

/// What the entry lines at the end of a segment's file tell of a branch, as the whole read
/// would take them: found a piece at a time going back from the end, each piece scanned once
/// and taken in before the pieces after it.
struct TailLinks {
  /// An entry line, where it starts in the file, and the links it names.
  struct Line {
    std::string_view text;
    std::size_t start = 0;
    EntryLineLinks links;
  };
  /// Where each id's first line lies, as the whole read finds it.
  std::unordered_map<std::string_view, Line> lineById;
  /// The ids more than one line holds: which is the entry's is for the whole read to weigh.
  std::unordered_set<std::string_view> repeated;
  /// The parent the entry line just after each one names, as scanSegmentLinks notes it.
  std::unordered_map<std::string_view, std::optional<std::string_view>> followerParent;
  /// The last entry line, and the last entry the last footer names.
  std::optional<std::string_view> lastEntry;
  std::optional<std::string> footerLast;
  /// Whether any line was found; the parent the first names when it is an entry line, and the
  /// id of the last when it is one: where two pieces meet, the one follows the other.
  bool hasLines = false;
  std::optional<std::optional<std::string_view>> firstParent;
  std::optional<std::string_view> lastLineId;

  /// Takes in the lines of the piece just before the ones found so far: where an id or a
  /// follower is found in both, the earlier line is the one the whole read keeps.
  void takeEarlier(TailLinks earlier) {
    if (!earlier.hasLines) return;
    if (earlier.lastLineId && firstParent) {
      followerParent.insert_or_assign(*earlier.lastLineId, *firstParent);
    }
    for (const auto& [id, parent] : earlier.followerParent) {
      followerParent.insert_or_assign(id, parent);
    }
    for (const auto& [id, line] : earlier.lineById) {
      if (lineById.contains(id)) repeated.insert(id);
      lineById.insert_or_assign(id, line);
    }
    repeated.merge(earlier.repeated);
    if (!lastEntry) lastEntry = earlier.lastEntry;
    if (!footerLast) footerLast = std::move(earlier.footerLast);
    firstParent = earlier.firstParent;
    hasLines = true;
  }
};

}  // namespace

std::optional<AgentEventSegmentLine> JSONLAgentEventLog::decodeStoredLine(
    const std::filesystem::path& path, std::size_t start, int64_t lineNumber, std::string_view line,
    std::optional<std::string>& skippedLine) {
  if (line.empty()) return std::nullopt;
  try {
    // Lines are only appended, never rewritten, so an image's bytes can stay in the file.
    auto decoded = decodeEventSegmentLine(line, StoredLinePlace{path, start});
    if (!isRootWithUnwrittenMember(decoded, line)) return decoded;
    if (!skippedLine) {
      skippedLine = fmt::format(
          "{}: line {} is a root holding a member no entry line has (a garbled parent) and is "
          "skipped",
          path.string(), lineNumber);
    }
    return std::nullopt;
  } catch (const platform::JsonDecodingError& error) {
    // A lone surrogate escape or stray bytes that are no UTF-8, which other programs write,
    // spoil a character each: skipping the line would lose its event, so they are read as
    // U+FFFD. A surrogate escape mends to as many bytes, so places of media inside the line
    // still hold; stray bytes may not, and the line's media are then read into memory.
    auto mended = platform::replacingLoneSurrogateEscapes(line);
    auto utf8 = platform::replacingIllFormedUtf8(mended ? std::string_view(*mended) : line);
    if (mended || utf8) {
      try {
        auto decoded = utf8 ? decodeEventSegmentLine(*utf8)
                            : decodeEventSegmentLine(*mended, StoredLinePlace{path, start});
        // A replacement inside an id, a parent or the key that names it would make the entry
        // another one, a root or a child of nothing: such a line is damaged, not read.
        if (const auto* entry = std::get_if<AgentEventEntry>(&decoded.record)) {
          const auto links = readEntryLineLinks(line);
          const auto parent = entry->parentId
                                  ? std::optional<std::string_view>(entry->parentId->rawValue)
                                  : std::nullopt;
          if (!links || links->id != entry->id.rawValue || links->parentId != parent) {
            if (!skippedLine) {
              skippedLine = fmt::format(
                  "{}: line {} names an entry with a character that is none and is skipped",
                  path.string(), lineNumber);
            }
            return std::nullopt;
          }
        }
        if (!skippedLine) {
          skippedLine = fmt::format(
              "{}: line {} holds {} and is read with U+FFFD in its place", path.string(),
              lineNumber, utf8 ? "bytes that are no UTF-8" : "an escape that is no character");
        }
        return decoded;
      } catch (const platform::JsonDecodingError&) {
      }
    }
    // One damaged line loses only itself, as in the rebuild: failing here would make every
    // page that reaches this segment unreadable for good.
    if (!skippedLine) {
      skippedLine = fmt::format("{}: line {} does not decode and is skipped: {}", path.string(),
                                lineNumber, error.what());
    }
    return std::nullopt;
  }
}

JSONLAgentEventLog::SegmentEntries JSONLAgentEventLog::readSegmentEntries(
    const AgentEventSegmentDescriptor& descriptor, bool isNewest) const {
  const auto path = segmentPath(descriptor);
  SegmentEntries read;
  read.entries.reserve(static_cast<std::size_t>(
      std::clamp<int64_t>(descriptor.entryCount, 0, maxEntriesPerSegment_)));
  int64_t lineNumber = 0;
  const auto isFound = event_log_files::forEachCompleteLine(
      path, isNewest, [&](std::size_t start, std::string_view line) {
        auto decoded = decodeStoredLine(path, start, ++lineNumber, line, read.skippedLine);
        if (auto* entry = decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr) {
          read.entries.push_back(std::move(*entry));
        }
        return true;
      });
  if (!isFound) throw AgentEventLogError::missingSegmentFile(path.string());
  return read;
}

std::vector<AgentEventEntry> JSONLAgentEventLog::loadSegmentEntries(
    const AgentEventSegmentDescriptor& descriptor) {
  auto read = readSegmentEntries(descriptor, manifest_.session.currentSegmentId == descriptor.id);
  noteSkippedLine(read.skippedLine);
  return std::move(read.entries);
}

JSONLAgentEventLog::SegmentEntries JSONLAgentEventLog::readSegmentForBranch(
    const AgentEventSegmentDescriptor& descriptor, bool isNewest) const {
  if (beforeSegmentRead_) beforeSegmentRead_(descriptor);
  return readSegmentEntries(descriptor, isNewest);
}

JSONLAgentEventLog::SegmentEntry JSONLAgentEventLog::findSegmentEntry(
    const AgentEventSegmentDescriptor& descriptor, const AgentEventID& id, bool isNewest,
    std::optional<std::size_t> start) const {
  if (beforeSegmentRead_) beforeSegmentRead_(descriptor);
  const auto path = segmentPath(descriptor);
  // An id of these characters is written as it is, so a line without its text cannot hold
  // it; any other id is looked for by decoding every line.
  const auto writtenAsItIs = std::all_of(id.rawValue.begin(), id.rawValue.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
  });
  SegmentEntry found;
  int64_t lineNumber = 0;
  const auto isFound = event_log_files::forEachCompleteLine(
      path, isNewest, [&](std::size_t lineStart, std::string_view line) {
        ++lineNumber;
        if (start && lineStart != *start) return true;
        if (writtenAsItIs && line.find(id.rawValue) == std::string_view::npos) return true;
        // The text is also in the lines of its children and in the header of a segment that
        // continues its branch.
        auto decoded = decodeStoredLine(path, lineStart, lineNumber, line, found.skippedLine);
        auto* entry = decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr;
        if (entry == nullptr || entry->id != id) return true;
        // Without a place, a second line of the id is looked for: which of them is the entry's
        // is for the walk that weighs every line.
        if (found.entry) {
          found.isRepeated = true;
          return false;
        }
        found.entry = std::move(*entry);
        return !start;
      });
  if (!isFound) throw AgentEventLogError::missingSegmentFile(path.string());
  return found;
}

std::optional<std::vector<AgentEventEntry>> JSONLAgentEventLog::readBranch(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, int64_t newestSequence,
    const AgentEventID& tip, int64_t count) {
  // Segment lines are appended whole and closed segments never change, so the files are read
  // without the lock, as a reader in another process reads them; a line an append adds
  // meanwhile is either taken whole or not at all.
  auto walk = walkBranch(newestFirst, newestSequence, tip, count);
  if (walk.skippedLine) {
    std::scoped_lock lock(operationMutex_);
    noteSkippedLine(walk.skippedLine);
  }
  if (walk.metDamage) return std::nullopt;
  return std::move(walk.entries);
}

std::optional<JSONLAgentEventLog::BranchTail> JSONLAgentEventLog::readBranchTail(
    const AgentEventSegmentDescriptor& descriptor, const AgentEventID& cursor,
    int64_t count) const {
  if (beforeSegmentRead_) beforeSegmentRead_(descriptor);
  const auto path = segmentPath(descriptor);
  auto size = std::clamp(static_cast<std::size_t>(count) * kTailBytesPerEntry, kMinTailBytes,
                         kMaxTailBytes);
  // The pieces read, the earliest first. A branch that leaves them is followed into the bytes
  // before them, read and scanned alone: entries of megabytes would otherwise have every piece
  // read and scanned again at each growth.
  std::deque<event_log_files::FileTail> pieces;
  TailLinks tail;
  auto piece = event_log_files::readTail(path, size);
  if (!piece) throw AgentEventLogError::missingSegmentFile(path.string());
  for (;;) {
    const auto& read = pieces.emplace_front(std::move(*piece));
    TailLinks earlier;
    std::optional<std::string_view> previous;
    const std::string_view bytes = read.bytes;
    for (std::size_t from = 0; from < bytes.size();) {
      const auto end = bytes.find('\n', from);
      const auto line = bytes.substr(from, end - from);
      from = end + 1;
      if (line.empty()) continue;
      const auto start = read.offset + static_cast<std::size_t>(line.data() - bytes.data());
      const bool isFirst = !std::exchange(earlier.hasLines, true);
      if (const auto links = readEntryLineLinks(line)) {
        if (!earlier.lineById.try_emplace(links->id, TailLinks::Line{line, start, *links}).second) {
          earlier.repeated.insert(links->id);
        }
        if (isFirst) earlier.firstParent = links->parentId;
        if (previous) earlier.followerParent.try_emplace(*previous, links->parentId);
        previous = links->id;
        earlier.lastEntry = links->id;
        continue;
      }
      previous.reset();
      // A header or a footer is passed over; an entry whose links only a full decode reads, or
      // a damaged line, is left to the whole read.
      std::optional<std::string> note;
      const auto decoded = decodeStoredLine(path, start, 0, line, note);
      if (note || !decoded || std::holds_alternative<AgentEventEntry>(decoded->record)) {
        return std::nullopt;
      }
      if (const auto* footer = std::get_if<AgentEventSegmentFooter>(&decoded->record);
          footer != nullptr && footer->lastEventId) {
        earlier.footerLast = footer->lastEventId->rawValue;
      }
    }
    earlier.lastLineId = previous;
    tail.takeEarlier(std::move(earlier));
    // The lines are found first, and decoded only once all of them are in the bytes read.
    std::vector<const TailLinks::Line*> branch;
    std::unordered_set<std::string_view> visited;
    std::optional<std::string_view> next = cursor.rawValue;
    std::optional<std::size_t> child;
    bool leavesTail = false;
    while (next && static_cast<int64_t>(branch.size()) < count) {
      const auto line = tail.lineById.find(*next);
      if (line == tail.lineById.end()) {
        // The branch leaves the tail: for the whole file, into an older segment.
        leavesTail = !pieces.front().isWholeFile;
        break;
      }
      if (!visited.insert(*next).second) return std::nullopt;  // a loop, for the whole read
      if (tail.repeated.contains(*next)) return std::nullopt;
      // A line followed by one that is not its child was given its id in place, or the other
      // was: which line is the entry's is for the whole read to weigh.
      if (const auto follower = tail.followerParent.find(*next);
          follower != tail.followerParent.end() && follower->second != *next) {
        return std::nullopt;
      }
      if (next == tail.lastEntry && tail.footerLast && *tail.footerLast != *next) {
        return std::nullopt;
      }
      // A parent is appended before its children: a line after its child is a copy, and where
      // the parent's own line lies is for the whole read to find.
      if (child && line->second.start > *child) return std::nullopt;
      child = line->second.start;
      branch.push_back(&line->second);
      next = line->second.links.parentId;
    }
    if (leavesTail) {
      if (size >= kMaxGrownTailBytes) return std::nullopt;
      piece = event_log_files::readTailBefore(path, pieces.front(), size * (kTailGrowth - 1));
      // Cut by a writer since: the whole read takes the file as it is now.
      if (!piece) return std::nullopt;
      pieces.front().cutLineEnd = std::string();
      size *= kTailGrowth;
      continue;
    }
    BranchTail found;
    found.newestFirst.reserve(branch.size());
    for (const auto* line : branch) {
      std::optional<std::string> note;
      auto decoded = decodeStoredLine(path, line->start, 0, line->text, note);
      auto* entry = decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr;
      // A damaged line is noted with its line number, which only the whole read counts.
      if (note || entry == nullptr || entry->id.rawValue != line->links.id ||
          entry->segmentId != descriptor.id) {
        return std::nullopt;
      }
      found.newestFirst.push_back(std::move(*entry));
    }
    if (next) found.cursor = AgentEventID{std::string(*next)};
    return found;
  }
}

JSONLAgentEventLog::BranchWalk JSONLAgentEventLog::walkBranch(
    const std::vector<AgentEventSegmentDescriptor>& descriptors, int64_t newestSequence,
    const AgentEventID& tip, int64_t count) const {
  if (count < 1) return {};
  // An entry is large: growing the branch by doubling would move every entry again and touch
  // twice the memory, so it is sized once from what the manifest counts, each count taken no
  // further than a segment can hold: a damaged manifest may count anything.
  int64_t listed = 0;
  for (const auto& descriptor : descriptors) {
    listed += std::clamp<int64_t>(descriptor.entryCount, 0, maxEntriesPerSegment_);
  }
  BranchWalk walk;
  auto& newestFirst = walk.entries;
  newestFirst.reserve(static_cast<std::size_t>(std::min(count, listed)));
  std::unordered_set<AgentEventID> visited;
  std::optional<AgentEventID> cursor = tip;
  const auto isDone = [&] { return static_cast<int64_t>(newestFirst.size()) >= count; };
  // Decoding dominates a long walk, so the segments it will need are decoded together on a few
  // threads, each taking the next segment as it finishes one, so no thread waits for a slow
  // one; a short page still reads only the newest segment. A segment read ahead fails or notes
  // a damaged line only once the walk reaches it.
  std::vector<std::variant<SegmentEntries, std::exception_ptr>> ahead;
  std::size_t aheadStart = 0;
  for (std::size_t position = 0; position < descriptors.size() && cursor; ++position) {
    if (position == aheadStart + ahead.size()) {
      const auto remaining = count - static_cast<int64_t>(newestFirst.size());
      // A short page of the newest events lies in the last bytes of a segment: they alone are
      // read, rather than the file's megabyte or so. A walk that starts inside a closed segment
      // (a page further back) would seldom find its entries there.
      const auto& segment = descriptors[position];
      const bool isAtEnd = segment.sequence >= newestSequence || segment.lastEventId == *cursor;
      if (remaining < maxEntriesPerSegment_ && isAtEnd) {
        if (auto tail = readBranchTail(segment, *cursor, remaining)) {
          // An id met again is held by lines of several segments: which is the entry's is for
          // the walk that weighs every line.
          for (auto& entry : tail->newestFirst) {
            if (!visited.insert(entry.id).second) {
              walk.metDamage = true;
              return walk;
            }
            newestFirst.push_back(std::move(entry));
          }
          cursor = std::move(tail->cursor);
          aheadStart = position + 1;
          ahead.clear();
          if (isDone()) break;
          continue;
        }
      }
      const auto wanted = static_cast<std::size_t>(std::min<int64_t>(
          (remaining - 1) / maxEntriesPerSegment_ + 1, static_cast<int64_t>(descriptors.size())));
      aheadStart = position;
      ahead.assign(std::min(wanted, descriptors.size() - position), std::exception_ptr());
      platform::parallelFor(ahead.size(), kWalkDecodeThreads, [&](std::size_t index) {
        try {
          const auto& descriptor = descriptors[aheadStart + index];
          ahead[index] = readSegmentForBranch(descriptor, descriptor.sequence >= newestSequence);
        } catch (...) {
          ahead[index] = std::current_exception();
        }
      });
    }
    auto& read = ahead[position - aheadStart];
    if (auto* error = std::get_if<std::exception_ptr>(&read)) std::rethrow_exception(*error);
    if (auto& note = std::get<SegmentEntries>(read).skippedLine) {
      walk.skippedLine = std::move(note);
      walk.metDamage = true;
      return walk;
    }
    const auto& segmentId = descriptors[position].id;
    // The newest segment's descriptor may lag behind its appends.
    const bool isNewestSegment = descriptors[position].sequence >= newestSequence;
    // Entries stay in their vector and the index points into it: a branch takes each entry
    // once, so it is moved out rather than copied.
    auto entries = std::move(std::get<SegmentEntries>(read).entries);
    std::unordered_map<std::string_view, std::size_t> indexById;
    indexById.reserve(entries.size());
    // The ids more than one line holds: which is the entry's is for the walk that weighs every
    // line. Copies of the ids: the entries move out as the walk takes them.
    std::unordered_set<std::string> repeated;
    // Whether the entry stored just after each one is its child, as appends in a segment are.
    std::vector<bool> isFollowedByChild(entries.size(), true);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (!indexById.try_emplace(entries[index].id.rawValue, index).second) {
        repeated.insert(entries[index].id.rawValue);
      }
      if (index + 1 < entries.size()) {
        isFollowedByChild[index] = entries[index + 1].parentId == entries[index].id;
      }
    }
    // A parent is appended before its children: a line of it after its child's is a copy, and
    // its own line lies in an older segment, or is damaged.
    std::optional<std::size_t> child;
    for (auto found = indexById.find(cursor->rawValue);
         found != indexById.end() && (!child || found->second < *child);
         found = indexById.find(cursor->rawValue)) {
      if (!visited.insert(*cursor).second) {
        walk.metDamage = true;
        return walk;
      }
      child = found->second;
      auto& entry = entries[found->second];
      // A line copied from another segment, or one followed by a line that is not its child or
      // the last of a closed segment that names another last (one of the two was given another
      // id in place), is read only by the walk that weighs every line.
      const bool isNamedLast = found->second + 1 < entries.size() || isNewestSegment ||
                               !descriptors[position].lastEventId ||
                               *descriptors[position].lastEventId == entry.id;
      if (entry.segmentId != segmentId || repeated.contains(entry.id.rawValue) ||
          !isFollowedByChild[found->second] || !isNamedLast) {
        walk.metDamage = true;
        return walk;
      }
      indexById.erase(found);  // its key views the id about to move
      cursor = entry.parentId;
      newestFirst.push_back(std::move(entry));
      if (isDone() || !cursor) break;
    }
    if (isDone()) break;
  }
  if (!isDone() && cursor) {
    // A parent in no line, or one that points back to an entry already collected in a newer
    // segment: its line was lost or its id is held by several lines, and where the branch goes
    // on is for the walk that weighs every line, which also tells a tip that was never stored.
    walk.metDamage = true;
    return walk;
  }
  std::reverse(newestFirst.begin(), newestFirst.end());
  return walk;
}

std::shared_ptr<const JSONLAgentEventLog::ClosedLinks> JSONLAgentEventLog::closedLinksOf(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst) {
  std::shared_ptr<const ClosedLinks> known;
  {
    std::scoped_lock lock(operationMutex_);
    known = closedLinks_;
  }
  // Every segment but the newest is closed, oldest first. What is known holds only when it
  // lists the oldest of them as they are.
  std::vector<const AgentEventSegmentDescriptor*> closedDescriptors;
  for (auto descriptor = newestFirst.rbegin();
       newestFirst.size() > 1 && descriptor + 1 != newestFirst.rend(); ++descriptor) {
    closedDescriptors.push_back(&*descriptor);
  }
  const auto isKnownPrefix = [&] {
    if (!known || known->segments.size() > closedDescriptors.size()) return false;
    for (std::size_t index = 0; index < known->segments.size(); ++index) {
      const auto& segment = *known->segments[index];
      if (segment.sequence != closedDescriptors[index]->sequence ||
          segment.id != closedDescriptors[index]->id) {
        return false;
      }
    }
    return true;
  };
  const auto reused = isKnownPrefix() ? known->segments.size() : 0;
  if (reused > 0 && reused == closedDescriptors.size()) return known;
  // The closed segments not scanned yet.
  const auto firstUnknown = closedDescriptors.begin() + static_cast<std::ptrdiff_t>(reused);
  const std::vector<const AgentEventSegmentDescriptor*> toScan(firstUnknown,
                                                               closedDescriptors.end());
  std::vector<std::shared_ptr<const SegmentLinks>> scans(toScan.size());
  std::vector<std::exception_ptr> failures(toScan.size());
  platform::parallelFor(toScan.size(), kWalkDecodeThreads, [&](std::size_t index) {
    try {
      scans[index] = std::make_shared<const SegmentLinks>(scanSegmentLinks(*toScan[index], false));
    } catch (...) {
      failures[index] = std::current_exception();
    }
  });
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  auto extended =
      reused > 0 ? std::make_shared<ClosedLinks>(*known) : std::make_shared<ClosedLinks>();
  for (auto& scan : scans) {
    extended->index.add(*scan);
    extended->segments.push_back(std::move(scan));
  }
  std::shared_ptr<const ClosedLinks> closed = std::move(extended);
  std::scoped_lock lock(operationMutex_);
  for (const auto& segment : closed->segments) noteSkippedLine(segment->skippedLine);
  closedLinks_ = closed;
  return closed;
}

std::shared_ptr<const JSONLAgentEventLog::BranchLines> JSONLAgentEventLog::branchLines(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, const AgentEventID& tip) {
  {
    std::scoped_lock lock(operationMutex_);
    if (branchLinesCache_ && branchLinesCache_->first == tip) return branchLinesCache_->second;
  }
  const auto closed = closedLinksOf(newestFirst);
  // The newest is scanned again for every new tip: a writer may still append to it, or cut
  // back a chain that failed.
  const auto newest =
      newestFirst.empty()
          ? std::make_shared<const SegmentLinks>()
          : std::make_shared<const SegmentLinks>(scanSegmentLinks(newestFirst.front(), true));
  JoinState joins;
  auto lines = std::make_shared<const BranchLines>(walkBranchLines(
      *newest, *closed, tip, [&](const AgentEventID& child, const AgentEventID& missing) {
        return joinOrThrow(newestFirst, child, missing, joins);
      }));
  std::scoped_lock lock(operationMutex_);
  noteSkippedLine(joins.skippedLine);
  noteSkippedLine(newest->skippedLine);
  branchLinesCache_.emplace(tip, lines);
  return lines;
}

JSONLAgentEventLog::SegmentLinks JSONLAgentEventLog::scanSegmentLinks(
    const AgentEventSegmentDescriptor& descriptor, bool isNewest) const {
  if (beforeSegmentRead_) beforeSegmentRead_(descriptor);
  SegmentLinks scan;
  scan.sequence = descriptor.sequence;
  scan.id = descriptor.id;
  const auto path = segmentPath(descriptor);
  int64_t lineNumber = 0;
  const auto isFound = event_log_files::forEachCompleteLine(
      path, isNewest, [&](std::size_t start, std::string_view line) {
        ++lineNumber;
        const auto otherSegment = [&](const std::optional<std::string_view>& named) {
          return named && *named != descriptor.id.rawValue ? std::optional(std::string(*named))
                                                           : std::nullopt;
        };
        if (const auto links = readEntryLineLinks(line)) {
          scan.links.push_back(
              {std::string(links->id),
               links->parentId ? std::optional(std::string(*links->parentId)) : std::nullopt, start,
               lineNumber, otherSegment(links->segmentId), std::nullopt});
          return true;
        }
        // Any other line is decoded, so that one the link reader does not know is still taken
        // as the full read would take it.
        auto decoded = decodeStoredLine(path, start, lineNumber, line, scan.skippedLine);
        if (const auto* header =
                decoded ? std::get_if<AgentEventSegmentHeader>(&decoded->record) : nullptr;
            header != nullptr && header->id == descriptor.id && header->baseParentId) {
          scan.baseParentId = header->baseParentId->rawValue;
        }
        if (const auto* footer =
                decoded ? std::get_if<AgentEventSegmentFooter>(&decoded->record) : nullptr;
            footer != nullptr && footer->lastEventId && !scan.links.empty() &&
            scan.links.back().lineNumber + 1 == lineNumber) {
          scan.links.back().followerParentId = footer->lastEventId->rawValue;
        }
        if (auto* entry = decoded ? std::get_if<AgentEventEntry>(&decoded->record) : nullptr) {
          scan.links.push_back(
              {entry->id.rawValue,
               entry->parentId ? std::optional(entry->parentId->rawValue) : std::nullopt, start,
               lineNumber,
               otherSegment(entry->segmentId
                                ? std::optional<std::string_view>(entry->segmentId->rawValue)
                                : std::nullopt),
               std::nullopt});
        }
        return true;
      });
  if (!isFound) throw AgentEventLogError::missingSegmentFile(path.string());
  for (std::size_t index = 1; index < scan.links.size(); ++index) {
    auto& previous = scan.links[index - 1];
    if (scan.links[index].lineNumber == previous.lineNumber + 1) {
      previous.followerParentId = scan.links[index].parentId;
    }
  }
  return scan;
}

void JSONLAgentEventLog::LinksIndex::add(const SegmentLinks& segment) {
  for (const auto& link : segment.links) {
    (link.otherSegmentId ? otherLinesById : linesById)[link.id].emplace_back(segment.sequence,
                                                                             &link);
    if (link.parentId) childrenById[*link.parentId].emplace_back(segment.sequence, &link);
  }
  if (segment.baseParentId) firstBaseById.try_emplace(*segment.baseParentId, segment.sequence);
}

JSONLAgentEventLog::ChosenLine JSONLAgentEventLog::chooseEntryLine(
    std::string_view id, const std::vector<const LinksIndex*>& indexes,
    const std::function<bool(const Link&)>& isCopy) {
  // Places in the log: a segment's sequence and where the line starts in its file. A segment
  // opened under the id counts from its start.
  using Place = std::pair<int64_t, std::size_t>;
  std::optional<Place> firstChild;
  const auto noteChild = [&](Place place) {
    if (!firstChild || place < *firstChild) firstChild = place;
  };
  std::vector<LinkPlace> own;
  std::vector<LinkPlace> other;
  for (const auto* index : indexes) {
    if (const auto found = index->linesById.find(id); found != index->linesById.end()) {
      own.insert(own.end(), found->second.begin(), found->second.end());
    }
    if (const auto found = index->otherLinesById.find(id); found != index->otherLinesById.end()) {
      std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(other),
                   [&](const LinkPlace& place) { return !isCopy(*place.second); });
    }
    if (const auto found = index->childrenById.find(id); found != index->childrenById.end()) {
      for (const auto& [sequence, link] : found->second) {
        if (!link->otherSegmentId || !isCopy(*link)) noteChild({sequence, link->start});
      }
    }
    if (const auto found = index->firstBaseById.find(id); found != index->firstBaseById.end()) {
      noteChild({found->second, 0});
    }
  }
  // A line followed by one naming as its parent an id that no line holds had that id, before
  // it was given this one in place (a flipped id, a restored or merged file): the entry is
  // another line's while one is left.
  const auto isHeld = [&](std::string_view held) {
    return std::any_of(indexes.begin(), indexes.end(), [&](const LinksIndex* index) {
      return index->linesById.contains(held) || index->otherLinesById.contains(held);
    });
  };
  const auto isDisplaced = [&](const LinkPlace& place) {
    const auto& follower = place.second->followerParentId;
    return follower && *follower != id && !isHeld(*follower);
  };
  // A line followed by one naming it as its parent, or named last by its segment's footer, is
  // placed by the records as the entry's; another line of the id that nothing places is a line
  // given the id in place whose own follower or record was lost, and not taken while the placed
  // one is left. (Where nothing places either, the older entry cannot be told from a newer line
  // given its id.)
  const auto isPlaced = [&](const LinkPlace& place) {
    const auto& follower = place.second->followerParentId;
    return follower && *follower == id;
  };
  for (auto* lines : {&own, &other}) {
    if (lines->size() > 1 && !std::all_of(lines->begin(), lines->end(), isDisplaced)) {
      std::erase_if(*lines, isDisplaced);
    }
    if (lines->size() > 1 && std::any_of(lines->begin(), lines->end(), isPlaced)) {
      std::erase_if(*lines, [&](const LinkPlace& place) { return !isPlaced(place); });
    }
  }
  ChosenLine chosen;
  chosen.hasChild = firstChild.has_value();
  const auto& pool = own.empty() ? other : own;
  for (const auto& place : pool) {
    if (!firstChild || Place{place.first, place.second->start} < *firstChild) chosen.line = place;
  }
  // Every line of it after a child: the first, which a walk that meets it after its child joins
  // past.
  if (!chosen.line && !pool.empty()) chosen.line = pool.front();
  return chosen;
}

JSONLAgentEventLog::BranchLines JSONLAgentEventLog::walkBranchLines(const SegmentLinks& newest,
                                                                    const ClosedLinks& closed,
                                                                    const AgentEventID& tip,
                                                                    const ParentJoiner& join) {
  LinksIndex newestIndex;
  newestIndex.add(newest);
  // A line naming another of these segments is a copy of a line stored there (a restore or a
  // merge of files leaves one in any segment); one naming a segment the log no longer has is
  // its line, as an older writer that went on in one segment left it.
  std::unordered_set<std::string_view> segmentIds{newest.id.rawValue};
  for (const auto& segment : closed.segments) segmentIds.insert(segment->id.rawValue);
  const std::function<bool(const Link&)> isCopy = [&](const Link& link) {
    return segmentIds.contains(*link.otherSegmentId);
  };
  const std::vector<const LinksIndex*> indexes{&closed.index, &newestIndex};
  const auto lineOf = [&](std::string_view id) {
    return chooseEntryLine(id, indexes, isCopy).line;
  };
  BranchLines newestLinesFirst;
  std::optional<std::string_view> cursor = tip.rawValue;
  // The ids joins gave, which the cursor views.
  std::deque<std::string> joined;
  // Where the entry taken last lies: its parent's line lies before it, and a later one of the
  // same id is a copy.
  std::pair<int64_t, std::size_t> child;
  // Each line taken lies before the one taken last, so the walk never comes round to a line
  // twice: a link that leads to one at or after it (a loop of damaged or repeated links) is
  // joined past as a parent in no line.
  while (cursor) {
    const auto place = lineOf(*cursor);
    const bool isBeforeChild = place && (newestLinesFirst.empty() ||
                                         std::pair(place->first, place->second->start) < child);
    if (!isBeforeChild) {
      if (newestLinesFirst.empty()) throw AgentEventLogError::missingEntry(std::string(*cursor));
      auto parent = join(newestLinesFirst.back().id, AgentEventID{std::string(*cursor)});
      if (!parent) break;
      cursor = joined.emplace_back(std::move(parent->rawValue));
      continue;
    }
    const auto& [sequence, link] = *place;
    child = {sequence, link->start};
    newestLinesFirst.push_back({AgentEventID{link->id}, sequence, link->start, link->lineNumber});
    cursor = link->parentId ? std::optional<std::string_view>(*link->parentId) : std::nullopt;
  }
  std::reverse(newestLinesFirst.begin(), newestLinesFirst.end());
  return newestLinesFirst;
}

std::vector<AgentEventEntry> JSONLAgentEventLog::decodeBranchLines(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, const BranchLine* first,
    const BranchLine* last) {
  const auto count = static_cast<std::size_t>(last - first);
  std::vector<std::optional<AgentEventEntry>> decoded(count);
  // Each segment the lines lie in is read once, as far as its last wanted line.
  std::map<int64_t, std::unordered_map<std::size_t, std::size_t>> wantedBySegment;
  for (std::size_t index = 0; index < count; ++index) {
    wantedBySegment[first[index].segmentSequence].emplace(first[index].start, index);
  }
  const auto newestSequence = newestFirst.empty() ? 0 : newestFirst.front().sequence;
  std::optional<std::string> skipped;
  for (auto& segmentWanted : wantedBySegment) {
    // Named, not bound: clang 14 does not let a lambda capture a structured binding.
    const auto sequence = segmentWanted.first;
    auto& wanted = segmentWanted.second;
    const auto descriptor =
        std::find_if(newestFirst.begin(), newestFirst.end(),
                     [sequence](const auto& candidate) { return candidate.sequence == sequence; });
    if (descriptor == newestFirst.end()) continue;
    if (beforeSegmentRead_) beforeSegmentRead_(*descriptor);
    const auto path = segmentPath(*descriptor);
    auto remaining = wanted.size();
    (void)event_log_files::forEachCompleteLine(
        path, sequence >= newestSequence, [&](std::size_t start, std::string_view line) {
          const auto found = wanted.find(start);
          if (found == wanted.end()) return true;
          const auto& place = first[found->second];
          auto record = decodeStoredLine(path, start, place.lineNumber, line, skipped);
          if (auto* entry = record ? std::get_if<AgentEventEntry>(&record->record) : nullptr) {
            decoded[found->second] = std::move(*entry);
          }
          return --remaining > 0;
        });
  }
  std::vector<AgentEventEntry> entries;
  entries.reserve(count);
  for (auto& entry : decoded) {
    if (entry) entries.push_back(std::move(*entry));
  }
  if (skipped) {
    std::scoped_lock lock(operationMutex_);
    noteSkippedLine(skipped);
  }
  return entries;
}

std::vector<AgentEventEntry> JSONLAgentEventLog::decodeBranchLinesFrom(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, const BranchLines& lines,
    std::size_t first, int64_t count) {
  // A line that no longer decodes is left out, and the page goes on past it to its full count.
  std::vector<AgentEventEntry> entries;
  while (first < lines.size() && static_cast<int64_t>(entries.size()) < count) {
    const auto wanted = static_cast<std::size_t>(count) - entries.size();
    const auto end = first + std::min(wanted, lines.size() - first);
    auto decoded = decodeBranchLines(newestFirst, lines.data() + first, lines.data() + end);
    std::move(decoded.begin(), decoded.end(), std::back_inserter(entries));
    first = end;
  }
  return entries;
}

std::vector<AgentEventEntry> JSONLAgentEventLog::decodeBranchLinesBefore(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, const BranchLines& lines,
    std::size_t end, int64_t count) {
  std::vector<AgentEventEntry> entries;
  while (end > 0 && static_cast<int64_t>(entries.size()) < count) {
    const auto wanted = static_cast<std::size_t>(count) - entries.size();
    const auto first = end - std::min(wanted, end);
    auto decoded = decodeBranchLines(newestFirst, lines.data() + first, lines.data() + end);
    entries.insert(entries.begin(), std::make_move_iterator(decoded.begin()),
                   std::make_move_iterator(decoded.end()));
    end = first;
  }
  return entries;
}

}  // namespace brivel::agent
