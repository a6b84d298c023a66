// Joining a branch past an entry whose line was lost to damage, the way the session's event log
// joins its own: only the damaged entry drops out, and what was stored after it hangs under the
// nearest entry still held.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

/// A segment line as a join needs it.
struct JoinLine {
  enum class Kind { segmentStart, entry, damaged };
  Kind kind = Kind::damaged;
  /// An entry's id, or the tip a segment was opened under.
  std::optional<std::string> id;
  /// The parent an entry's line or record names.
  std::optional<std::string> parentId;
  /// A damaged line's bytes, to find the one that still shows a missing parent's id.
  std::string text;
};

/// The parent a damaged entry line still names: the value of its last "parentId" member, which
/// is the entry's own (the members that may hold objects of their own sort before it, and
/// only plain texts and numbers after it). Nothing when no whole member is left to read.
std::optional<std::string> parentNamedIn(std::string_view text) {
  constexpr std::string_view kParentMember = "\"parentId\":\"";
  const auto member = text.rfind(kParentMember);
  if (member == std::string_view::npos) return std::nullopt;
  const auto open = member + kParentMember.size() - 1;
  for (auto close = text.find('"', open + 1); close != std::string_view::npos;
       close = text.find('"', close + 1)) {
    // A quote after an odd run of backslashes is part of the text.
    auto backslashes = std::size_t{0};
    while (text[close - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) continue;
    try {
      const auto value = history_coding::decodeDocument(text.substr(open, close + 1 - open));
      if (value.is_string()) return value.get<std::string>();
    } catch (const platform::JsonDecodingError&) {
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool SegmentedAgentHistoryStore::isAtOrUnder(std::string_view id,
                                             const std::string& childId) const {
  std::unordered_set<std::string_view> visited;
  for (std::optional<std::string_view> cursor = id; cursor;) {
    // A loop the walk meets already is no way back to the child.
    if (*cursor == childId || !visited.insert(*cursor).second) return *cursor == childId;
    const auto* row = index_.find(*cursor);
    if (row == nullptr) break;
    cursor = index_.parentOf(*row);
  }
  return false;
}

std::optional<std::string> SegmentedAgentHistoryStore::intactParentNamedIn(
    std::string_view text, const std::string& childId) const {
  auto parent = parentNamedIn(text);
  if (!parent || !index_.contains(*parent)) return std::nullopt;
  // Bytes that name the child, or an entry under it, would close the branch into a loop.
  if (isAtOrUnder(*parent, childId)) return std::nullopt;
  return parent;
}

std::optional<ParentJoin> SegmentedAgentHistoryStore::joinOfLostEntry(
    const std::string& lostId, const std::string& childId) const {
  const auto& lostParents = manifest_.lostEntryParents;
  std::unordered_set<std::string_view> visited;
  std::string_view cursor = lostId;
  while (true) {
    const auto lost = lostParents.find(std::string(cursor));
    if (lost == lostParents.end() || !visited.insert(cursor).second) return std::nullopt;
    if (!lost->second) return ParentJoin{};
    cursor = *lost->second;
    if (index_.contains(cursor)) {
      if (isAtOrUnder(cursor, childId)) return std::nullopt;
      return ParentJoin{.ancestorId = std::string(cursor)};
    }
  }
}

std::optional<ParentJoin> SegmentedAgentHistoryStore::joinOfIndexedParent(
    const std::string& childId, const std::string& parentId) const {
  const auto* row = index_.find(childId);
  if (row == nullptr) return std::nullopt;
  const auto parent = index_.parentOf(*row);
  if (!parent || *parent == parentId || !index_.contains(*parent) ||
      isAtOrUnder(*parent, childId)) {
    return std::nullopt;
  }
  return ParentJoin{.ancestorId = std::string(*parent)};
}

std::vector<std::optional<ParentJoin>> SegmentedAgentHistoryStore::joinPastLostLines(
    const std::vector<MissingParent>& missing) {
  std::scoped_lock lock(mutex_);
  return joinPastLostLinesLocked(missing);
}

std::vector<std::optional<ParentJoin>> SegmentedAgentHistoryStore::joinPastLostLinesLocked(
    const std::vector<MissingParent>& missing) const {
  std::vector<std::optional<ParentJoin>> joins(missing.size());
  // A parent whose record the open dropped hangs where that record said: its line may show
  // nothing of it, or another entry's, or be gone whole. Only what that leaves unanswered
  // needs the segment files read.
  bool isAnswered = true;
  for (std::size_t position = 0; position < missing.size(); ++position) {
    const auto& [childId, parentId] = missing[position];
    if (index_.contains(parentId)) continue;
    // Entries are only appended, so the parent a child was stored under never changes: where
    // its line and its record disagree, the line was damaged.
    joins[position] = joinOfIndexedParent(childId, parentId);
    if (!joins[position]) joins[position] = joinOfLostEntry(parentId, childId);
    if (!joins[position]) isAnswered = false;
  }
  if (isAnswered) return joins;
  // Every segment's lines, oldest first. A line where the index places an entry is that entry
  // without decoding it; any other is decoded, and one that does not decode is a lost line.
  std::vector<JoinLine> lines;
  const AgentHistorySegmentDescriptor* previous = nullptr;
  for (const auto& descriptor : manifest_.segments) {
    // A segment that does not follow the one listed before it follows one whose file was lost:
    // the lines that file held are lost lines too.
    if (descriptor.previousSegmentId &&
        (previous == nullptr || *descriptor.previousSegmentId != previous->id)) {
      lines.push_back({JoinLine::Kind::damaged, std::nullopt, std::nullopt, {}});
    }
    previous = &descriptor;
    const auto bytes =
        platform::readFileIfExists(root_ / descriptor.path, history_files::kMaxStoredFileBytes);
    // A missing file fails every read of its entries; it tells nothing about where a lost
    // line stood.
    if (!bytes) continue;
    std::unordered_map<uint64_t, const IndexRow*> placed;
    const auto place = index_.segmentPlace(descriptor.id);
    if (place) {
      for (const auto& row : index_.rows()) {
        if (row.segment == *place) placed.emplace(row.byteOffset, &row);
      }
    }
    const std::string_view file = *bytes;
    // A tail without its line feed is a write cut short at the end, under which nothing hangs.
    for (std::size_t start = 0, end = file.find('\n'); end != std::string_view::npos;
         start = end + 1, end = file.find('\n', start)) {
      auto line = file.substr(start, end + 1 - start);
      if (const auto found = placed.find(start);
          found != placed.end() && found->second->byteLength == line.size()) {
        const auto parent = index_.parentOf(*found->second);
        lines.push_back({JoinLine::Kind::entry,
                         std::string(index_.idOf(*found->second)),
                         parent ? std::optional<std::string>(*parent) : std::nullopt,
                         {}});
        continue;
      }
      if (line == "\n") continue;
      auto lineStart = start;
      // Blocks a power loss left unwritten read as zeros, and the line after them is whole.
      if (const auto zero = line.rfind('\0'); zero != std::string_view::npos) {
        lines.push_back({JoinLine::Kind::damaged, std::nullopt, std::nullopt,
                         std::string(line.substr(0, zero))});
        line.remove_prefix(zero + 1);
        lineStart += zero + 1;
      }
      try {
        const auto decoded = decodeStoredLine(line);
        if (const auto* header = std::get_if<AgentHistorySegmentHeader>(&decoded.value)) {
          if (start == 0 && header->id == descriptor.id) {
            lines.push_back({JoinLine::Kind::segmentStart, header->baseParentId, std::nullopt, {}});
          }
        } else if (const auto* entry = std::get_if<AgentHistorySegmentEntry>(&decoded.value)) {
          const auto* row = index_.find(entry->entry.id());
          if (row != nullptr && row->segment == place && row->byteOffset == lineStart) {
            lines.push_back(
                {JoinLine::Kind::entry, entry->entry.id(), entry->entry.parentId(), {}});
          } else if (row != nullptr) {
            // Another line holds this entry: this one is a copy that took a lost entry's
            // place, and joining past it as an entry would leave what hung under the lost
            // entry under none. Its bytes are the other entry's and tell nothing of the
            // lost one's parent.
            lines.push_back({JoinLine::Kind::damaged, std::nullopt, std::nullopt, {}});
          }
        }
      } catch (const platform::JsonDecodingError&) {
        lines.push_back({JoinLine::Kind::damaged, std::nullopt, std::nullopt, std::string(line)});
      }
    }
  }

  for (std::size_t position = 0; position < missing.size(); ++position) {
    const auto& childId = missing[position].childId;
    const auto& parentId = missing[position].parentId;
    if (joins[position] || index_.contains(parentId)) continue;
    // The lost line that still shows the parent's id, else the one just before the first line
    // stored under the parent: an entry is stored before its children, and a damaged line
    // further back, past whole entries, held another entry (one an earlier open already
    // joined past, or one a child right after it names).
    const auto member = "\"id\":" + history_coding::encodeDocument(Json(parentId));
    auto damaged = std::find_if(lines.begin(), lines.end(), [&](const JoinLine& line) {
      return line.kind == JoinLine::Kind::damaged && line.text.find(member) != std::string::npos;
    });
    if (damaged == lines.end()) {
      const auto child = std::find_if(lines.begin(), lines.end(), [&](const JoinLine& line) {
        return line.kind == JoinLine::Kind::entry &&
               (line.id == childId || line.parentId == parentId);
      });
      if (child == lines.end()) continue;
      const auto before = std::find_if(
          std::make_reverse_iterator(child), lines.rend(),
          [](const JoinLine& line) { return line.kind != JoinLine::Kind::segmentStart; });
      // A parent no line shows at all (its line removed whole, with nothing left that placed
      // it) was most likely the entry stored just before its first child.
      damaged = before != lines.rend() && before->kind == JoinLine::Kind::damaged
                    ? std::prev(before.base())
                    : child;
    }
    // A lost line that still shows the parent it names tells where the entry hung, whatever
    // branch was stored just before it.
    if (auto named = intactParentNamedIn(damaged->text, childId)) {
      joins[position] = ParentJoin{.ancestorId = std::move(named)};
      continue;
    }
    // Otherwise the lost entry was appended under the tip of its moment: the entry stored just
    // before it, or the tip its segment was opened under when that is still held. A segment
    // start that says nothing usable sends the search on into the segment before.
    auto join = std::optional<ParentJoin>(ParentJoin{});
    for (auto line = std::make_reverse_iterator(damaged); line != lines.rend(); ++line) {
      if (line->kind == JoinLine::Kind::entry || (line->kind == JoinLine::Kind::segmentStart &&
                                                  (!line->id || index_.contains(*line->id)))) {
        join->ancestorId = line->id;
        break;
      }
    }
    // Under the child itself the branch would loop.
    if (join->ancestorId == childId) continue;
    joins[position] = std::move(join);
  }
  return joins;
}

}  // namespace brivel::agent
