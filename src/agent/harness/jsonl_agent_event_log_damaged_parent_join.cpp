// Where a branch goes on past a parent that no line of the log holds: the damaged line that
// stood for it, as every segment's lines, footers and descriptors still place it.

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/entry_line_links.hpp"
#include "agent/harness/event_log_files.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"

namespace brivel::agent {

std::optional<AgentEventID> JSONLAgentEventLog::joinOrThrow(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, const AgentEventID& child,
    const AgentEventID& missing, JoinState& state) const {
  // A parent joined once and met again leads round a loop of damaged links: the branch ends
  // there, as at a root, rather than the read failing for good.
  if (!state.joinedParents.insert(missing.rawValue).second) return std::nullopt;
  auto join = joinPastDamagedParent(newestFirst, child, missing);
  if (!state.skippedLine) state.skippedLine = std::move(join.skippedLine);
  if (!join.joined) throw AgentEventLogError::missingEntry(missing.rawValue);
  return std::move(*join.joined);
}

JSONLAgentEventLog::DamagedParentJoin JSONLAgentEventLog::joinPastDamagedParent(
    const std::vector<AgentEventSegmentDescriptor>& newestFirst, const AgentEventID& child,
    const AgentEventID& missing) const {
  // The lines of every segment, oldest first, as far as a walk needs them: the entries' ids,
  // the damaged lines with what they still show of their links, and where each segment starts
  // with the leaf it was opened under.
  struct Line {
    enum class Kind { segmentStart, entry, damaged } kind;
    std::optional<std::string> id;
    // A segment start's base parent; an entry's parent; for a damaged line, the parent it
    // still shows (never a root: a damaged line shows no more than that it had a parent).
    std::optional<std::optional<std::string>> parentId;
    bool namesMissing = false;
    // For an entry: whether it names the segment it lies in (else one the log no longer has),
    // and where it lies, for the note on a line of its id that is not its.
    bool isOwn = true;
    const std::filesystem::path* path = nullptr;
    int64_t lineNumber = 0;
  };
  DamagedParentJoin join;
  std::vector<Line> lines;
  // The ids whose entry a line holds.
  std::unordered_set<std::string> seenIds;
  const auto missingMember = "\"id\":\"" + missing.rawValue + "\"";
  std::unordered_set<std::string_view> segmentIds;
  for (const auto& descriptor : newestFirst) segmentIds.insert(descriptor.id.rawValue);
  const auto damagedLine = [&](std::string_view text, const AgentEventSegmentDescriptor& in) {
    const auto shown = readDamagedLineLinks(text);
    // A damaged line naming another of the log's segments is a copy of a line stored there,
    // torn or garbled: what it shows of links is another entry's, and it shows nothing.
    if (shown.segmentId && *shown.segmentId != in.id.rawValue &&
        segmentIds.contains(*shown.segmentId)) {
      return Line{Line::Kind::damaged, std::nullopt, std::nullopt};
    }
    Line line{Line::Kind::damaged, shown.id ? std::optional(std::string(*shown.id)) : std::nullopt,
              std::nullopt,
              shown.id == missing.rawValue ||
                  (!shown.id && text.find(missingMember) != std::string_view::npos)};
    if (shown.parentId) line.parentId.emplace(std::string(*shown.parentId));
    return line;
  };
  // A line naming another of the log's segments, in whichever segment it lies, stands where
  // another line was lost (replaced, or copied over it): it is a damaged line that shows
  // nothing, since what it shows is another entry's. So is a line of an id that is not the
  // entry's, once every line is read.
  const auto entryLine = [&](std::string id, std::optional<std::string> parentId,
                             std::optional<std::string_view> namedSegment,
                             const AgentEventSegmentDescriptor& descriptor, int64_t lineNumber,
                             const std::filesystem::path& path) {
    const bool isOwn = !namedSegment || *namedSegment == descriptor.id.rawValue;
    if (isOwn || !segmentIds.contains(*namedSegment)) {
      return Line{
          Line::Kind::entry, std::move(id), std::optional(std::move(parentId)), false, isOwn, &path,
          lineNumber};
    }
    if (!join.skippedLine) {
      join.skippedLine =
          fmt::format("{}: line {} repeats an entry stored in another segment and is skipped",
                      path.string(), lineNumber);
    }
    return Line{Line::Kind::damaged, std::nullopt, std::nullopt};
  };
  // Where the lost line stood, as the records still place it, in a segment where each entry
  // follows the one stored before it: where its segment's footer or manifest descriptor names
  // it first or last, or just before a line of its child that does not follow the entry stored
  // before it. A damaged line just before such a child line is the lost one. The child's line
  // may be damaged too, as long as it still shows its parent: a power loss reaches several
  // lines at once.
  std::optional<std::size_t> gap;
  bool isGapDamaged = false;
  const auto gapBeforeOutOfPlaceChild = [&](std::size_t segmentFirst,
                                            std::size_t segmentEnd) -> std::optional<std::size_t> {
    // The entry an append at this place hung under; unknown past a damaged line.
    std::optional<std::optional<std::string>> expected;
    for (auto index = segmentFirst; index < segmentEnd; ++index) {
      const auto& line = lines[index];
      if (line.kind == Line::Kind::segmentStart) {
        expected = line.parentId;
        continue;
      }
      const bool namesMissing = line.parentId && *line.parentId == missing.rawValue;
      if (namesMissing && index > segmentFirst && lines[index - 1].kind == Line::Kind::damaged) {
        isGapDamaged = true;
        return index - 1;
      }
      if (namesMissing && expected && *expected != missing.rawValue) return index;
      if (line.kind == Line::Kind::damaged) {
        expected.reset();
      } else {
        expected.emplace(line.id);
      }
    }
    return std::nullopt;
  };
  // Where a segment whose records name a last entry no line of it holds ends: its last lines
  // were lost there, removed whole or torn.
  std::vector<std::size_t> lostEnds;
  // What each segment's records say of it, weighed once every line is read.
  struct SegmentRecord {
    std::size_t first = 0;
    std::size_t end = 0;
    bool startsWithMissing = false;
    bool endsInMissing = false;
    std::optional<AgentEventID> namedLast;
  };
  std::vector<SegmentRecord> records;
  // The last entry a footer (else the manifest) names, by the segment's last entry line.
  std::unordered_map<std::size_t, std::string> footerLastAfter;
  // The segments' paths, which the entry lines point to.
  std::deque<std::filesystem::path> paths;
  int64_t expectedSequence = 0;
  for (auto descriptor = newestFirst.rbegin(); descriptor != newestFirst.rend(); ++descriptor) {
    const auto& path = paths.emplace_back(segmentPath(*descriptor));
    const auto segmentFirst = lines.size();
    int64_t lineNumber = 0;
    bool isFooted = false;
    // What the manifest and the footer say of the segment's first and last entries.
    bool startsWithMissing = descriptor->firstEventId == missing;
    bool endsInMissing = descriptor->lastEventId == missing;
    std::optional<AgentEventID> namedLast = descriptor->lastEventId;
    (void)event_log_files::forEachCompleteLine(
        path, &*descriptor == &newestFirst.front(), [&](std::size_t start, std::string_view text) {
          ++lineNumber;
          if (text.empty()) return true;
          if (const auto links = readEntryLineLinks(text)) {
            lines.push_back(entryLine(
                std::string(links->id),
                links->parentId ? std::optional(std::string(*links->parentId)) : std::nullopt,
                links->segmentId, *descriptor, lineNumber, path));
            return true;
          }
          const auto decoded = decodeStoredLine(path, start, lineNumber, text, join.skippedLine);
          if (!decoded) {
            lines.push_back(damagedLine(text, *descriptor));
          } else if (const auto* header = std::get_if<AgentEventSegmentHeader>(&decoded->record);
                     header != nullptr && header->id == descriptor->id) {
            // A base parent under a garbled key is still where the segment was opened: read as
            // a root, a lost line after it would cut off everything before.
            const auto garbled = header->baseParentId ? std::nullopt : readGarbledBaseParent(text);
            lines.push_back({Line::Kind::segmentStart, std::nullopt,
                             header->baseParentId ? std::optional(header->baseParentId->rawValue)
                             : garbled            ? std::optional(std::string(*garbled))
                                                  : std::nullopt});
          } else if (const auto* entry = std::get_if<AgentEventEntry>(&decoded->record)) {
            lines.push_back(entryLine(
                entry->id.rawValue,
                entry->parentId ? std::optional(entry->parentId->rawValue) : std::nullopt,
                entry->segmentId ? std::optional<std::string_view>(entry->segmentId->rawValue)
                                 : std::nullopt,
                *descriptor, lineNumber, path));
          } else if (const auto* footer = std::get_if<AgentEventSegmentFooter>(&decoded->record)) {
            isFooted = true;
            if (footer->lastEventId && lines.size() > segmentFirst &&
                lines.back().kind == Line::Kind::entry) {
              footerLastAfter.emplace(lines.size() - 1, footer->lastEventId->rawValue);
            }
            startsWithMissing = startsWithMissing || footer->firstEventId == missing;
            endsInMissing = endsInMissing || footer->lastEventId == missing;
            if (footer->lastEventId) namedLast = footer->lastEventId;
          }
          return true;
        });
    // What the manifest names last places its line as a footer does.
    if (!isFooted && namedLast && lines.size() > segmentFirst &&
        lines.back().kind == Line::Kind::entry) {
      footerLastAfter.try_emplace(lines.size() - 1, namedLast->rawValue);
    }
    // A closed segment ends in its footer; one cut short lost its last lines, torn or whole.
    if (!isFooted && &*descriptor != &newestFirst.front()) {
      lines.push_back({Line::Kind::damaged, std::nullopt, std::nullopt});
    }
    // A segment whose file is gone, emptied or unheaded, or one missing from the sequence before
    // it, lost its lines as a damaged line loses itself.
    const bool isHeaded =
        lines.size() > segmentFirst && lines[segmentFirst].kind == Line::Kind::segmentStart;
    if (!isHeaded || descriptor->sequence != expectedSequence) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(segmentFirst),
                   {Line::Kind::damaged, std::nullopt, std::nullopt});
    }
    expectedSequence = descriptor->sequence + 1;
    records.push_back({segmentFirst, lines.size(), startsWithMissing, endsInMissing, namedLast});
  }
  // Where several lines hold an id, the entry's is the one the walk takes (chooseEntryLine): a
  // parent is appended before its children, so it is the nearest before the first line or
  // segment that names the id as its parent, else the last; one naming its own segment before
  // one naming a segment the log no longer has.
  std::unordered_map<std::string_view, std::size_t> firstChild;
  std::unordered_map<std::string_view, std::vector<std::size_t>> ownLines;
  std::unordered_map<std::string_view, std::vector<std::size_t>> otherLines;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const auto& line = lines[index];
    if (line.kind == Line::Kind::damaged) continue;
    if (*line.parentId) firstChild.try_emplace(**line.parentId, index);
    if (line.kind == Line::Kind::entry) {
      (line.isOwn ? ownLines : otherLines)[*line.id].push_back(index);
    }
  }
  std::vector<std::size_t> notTheEntrys;
  // A line followed by one naming as its parent an id no line holds had that id before it was
  // given this one in place: the entry is another line's while one is left.
  const auto isHeld = [&](std::string_view id) {
    return ownLines.contains(id) || otherLines.contains(id);
  };
  const auto isDisplaced = [&](std::string_view id, std::size_t index) {
    if (const auto footerLast = footerLastAfter.find(index); footerLast != footerLastAfter.end()) {
      return footerLast->second != id && !isHeld(footerLast->second);
    }
    if (index + 1 >= lines.size()) return false;
    const auto& follower = lines[index + 1];
    return follower.kind == Line::Kind::entry && *follower.parentId && **follower.parentId != id &&
           !isHeld(**follower.parentId);
  };
  // A line followed by one naming it as its parent, or named last by its segment's footer (else
  // the manifest), is placed by the records as the entry's: another line of the id that nothing
  // places is a line given the id in place whose own follower or record was lost.
  const auto isPlaced = [&](std::string_view id, std::size_t index) {
    if (const auto footerLast = footerLastAfter.find(index); footerLast != footerLastAfter.end()) {
      return footerLast->second == id;
    }
    if (index + 1 >= lines.size()) return false;
    const auto& follower = lines[index + 1];
    return follower.kind == Line::Kind::entry && *follower.parentId && **follower.parentId == id;
  };
  const auto weighLines = [&](std::string_view id, const std::vector<std::size_t>& allLines,
                              const std::vector<std::size_t>* others) {
    auto pool = allLines;
    const auto displaced = [&](std::size_t index) { return isDisplaced(id, index); };
    if (pool.size() > 1 && !std::all_of(pool.begin(), pool.end(), displaced)) {
      std::erase_if(pool, displaced);
      std::copy_if(allLines.begin(), allLines.end(), std::back_inserter(notTheEntrys), displaced);
    }
    const auto placed = [&](std::size_t index) { return isPlaced(id, index); };
    if (pool.size() > 1 && std::any_of(pool.begin(), pool.end(), placed)) {
      std::copy_if(pool.begin(), pool.end(), std::back_inserter(notTheEntrys),
                   [&](std::size_t index) { return !placed(index); });
      std::erase_if(pool, [&](std::size_t index) { return !placed(index); });
    }
    const auto firstChildLine = firstChild.find(id);
    std::optional<std::size_t> chosen;
    for (const auto index : pool) {
      if (firstChildLine == firstChild.end() || index < firstChildLine->second) chosen = index;
    }
    if (!chosen && !pool.empty()) chosen = pool.front();
    for (const auto index : pool) {
      if (index != chosen) notTheEntrys.push_back(index);
    }
    if (others) notTheEntrys.insert(notTheEntrys.end(), others->begin(), others->end());
    if (chosen) seenIds.emplace(id);
  };
  for (const auto& [id, own] : ownLines) {
    const auto other = otherLines.find(id);
    weighLines(id, own, other == otherLines.end() ? nullptr : &other->second);
  }
  for (const auto& [id, other] : otherLines) {
    if (!ownLines.contains(id)) weighLines(id, other, nullptr);
  }
  std::sort(notTheEntrys.begin(), notTheEntrys.end());
  for (const auto index : notTheEntrys) {
    auto& line = lines[index];
    if (!join.skippedLine) {
      join.skippedLine = fmt::format("{}: line {} repeats the id of an entry and is skipped",
                                     line.path->string(), line.lineNumber);
    }
    line = {Line::Kind::damaged, std::nullopt, std::nullopt};
  }
  for (const auto& record : records) {
    if (record.namedLast && std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(record.first),
                                         lines.begin() + static_cast<std::ptrdiff_t>(record.end),
                                         [&](const Line& line) {
                                           return line.kind == Line::Kind::entry &&
                                                  line.id == record.namedLast->rawValue;
                                         })) {
      lostEnds.push_back(record.end);
    }
    if (!gap && record.startsWithMissing) gap = record.first + 1;
    if (!gap && record.endsInMissing) gap = record.end;
    if (!gap) gap = gapBeforeOutOfPlaceChild(record.first, record.end);
  }
  // A damaged line showing the id of an entry whose line is whole elsewhere is a copy of that
  // line, torn or garbled (a restored or merged segment file), or a line garbled into another
  // entry's id: what it shows of links is that entry's, and following it would hang the branch
  // under itself. It shows nothing, as a line lost where it lies.
  for (auto& line : lines) {
    if (line.kind == Line::Kind::damaged && line.id && seenIds.contains(*line.id)) {
      line = {Line::Kind::damaged, std::nullopt, std::nullopt};
    }
  }
  // A parent is appended before its children: a damaged line showing a parent whose whole line
  // lies only after it is a copy of a later line (its own lost too, or its id garbled), and
  // following it would lead back past where it lies and close a loop. It shows nothing.
  std::unordered_set<std::string_view> intactBefore;
  std::vector<std::size_t> showingLaterParents;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const auto& line = lines[index];
    if (line.kind == Line::Kind::entry) intactBefore.insert(*line.id);
    if (line.kind == Line::Kind::damaged && line.parentId && *line.parentId &&
        seenIds.contains(**line.parentId) && !intactBefore.contains(**line.parentId)) {
      showingLaterParents.push_back(index);
    }
  }
  for (const auto index : showingLaterParents) {
    lines[index] = {Line::Kind::damaged, std::nullopt, std::nullopt};
  }
  // The place the records above put the lost line (a damaged line there, or one removed whole
  // from there); else the damaged line that still shows the parent's id, which may be a torn
  // copy lying anywhere; else the nearest damaged line before the child.
  auto damaged = lines.end();
  if (gap) {
    if (!isGapDamaged) {
      for (auto& end : lostEnds) {
        if (end >= *gap) ++end;
      }
    }
    damaged = isGapDamaged ? lines.begin() + static_cast<std::ptrdiff_t>(*gap)
                           : lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*gap),
                                          {Line::Kind::damaged, std::nullopt, std::nullopt});
  }
  if (damaged == lines.end()) {
    damaged = std::find_if(lines.begin(), lines.end(), [](const Line& line) {
      return line.kind == Line::Kind::damaged && line.namesMissing;
    });
  }
  if (damaged == lines.end()) {
    const auto childLine = std::find_if(lines.rbegin(), lines.rend(), [&](const Line& line) {
      return line.kind == Line::Kind::entry && line.id == child.rawValue;
    });
    // A damaged line that still shows an id of its own is not the one lost, unless no other
    // is left: then its id is what the damage made of the lost one's.
    auto found = std::find_if(childLine, lines.rend(), [](const Line& line) {
      return line.kind == Line::Kind::damaged && !line.id;
    });
    if (found == lines.rend()) {
      found = std::find_if(childLine, lines.rend(),
                           [](const Line& line) { return line.kind == Line::Kind::damaged; });
    }
    if (found != lines.rend()) {
      damaged = std::prev(found.base());
    } else if (childLine != lines.rend()) {
      // Nothing tells where the lost line stood: the child joins the entry stored before it,
      // as it would past a damaged line just above it.
      damaged = std::prev(childLine.base());
    } else {
      return join;
    }
  }
  // The parent the damaged line still shows is where it hung, whichever branch it was on.
  if (damaged->kind == Line::Kind::damaged && damaged->parentId) {
    join.joined.emplace(*damaged->parentId ? std::optional(AgentEventID{**damaged->parentId})
                                           : std::nullopt);
    return join;
  }
  // Else it was appended under the leaf of its moment: the entry stored just before it, or the
  // leaf its segment was opened under. A damaged header says nothing, so the search goes on
  // into the segment before.
  std::unordered_set<std::string_view> intact;
  for (const auto& line : lines) {
    if (line.kind == Line::Kind::entry) intact.insert(*line.id);
  }
  // A base parent whose own line is lost was stored before the first segment opened under it,
  // and the entries stored between it and that segment may be of a branch the person left: it
  // stood where lines were lost before that segment (a damaged line, a line whose parent is
  // lost, a segment whose last lines are gone), and it hung under the entry stored before that.
  const auto lostPlaceOfBase = [&](const std::string& base) -> std::optional<std::size_t> {
    const auto opened = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
      return line.kind == Line::Kind::segmentStart && *line.parentId == base;
    });
    for (auto index = static_cast<std::size_t>(opened - lines.begin()); index > 0; --index) {
      if (std::find(lostEnds.begin(), lostEnds.end(), index) != lostEnds.end()) return index;
      const auto& line = lines[index - 1];
      if (line.kind == Line::Kind::damaged ||
          (line.kind == Line::Kind::entry && *line.parentId &&
           !intact.contains(**line.parentId))) {
        return index - 1;
      }
    }
    return std::nullopt;
  };
  std::unordered_set<std::string> lostBases;
  for (auto index = static_cast<std::size_t>(damaged - lines.begin()); index > 0; --index) {
    const auto& line = lines[index - 1];
    if (line.kind == Line::Kind::entry) {
      join.joined.emplace(AgentEventID{*line.id});
      return join;
    }
    if (line.kind != Line::Kind::segmentStart) continue;
    if (!*line.parentId || intact.contains(**line.parentId)) {
      join.joined.emplace(*line.parentId ? std::optional(AgentEventID{**line.parentId})
                                         : std::nullopt);
      return join;
    }
    // A base parent whose own line is damaged is passed over like that line, to where it stood.
    if (lostBases.insert(**line.parentId).second) {
      if (const auto place = lostPlaceOfBase(**line.parentId); place && *place < index) {
        index = *place + 1;
      }
    }
  }
  join.joined.emplace(std::nullopt);  // it was the first line of the log: a root
  return join;
}

}  // namespace brivel::agent
