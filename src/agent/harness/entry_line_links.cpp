#include "agent/harness/entry_line_links.hpp"

#include <algorithm>
#include <iterator>

#include "agent/harness/event_log_files.hpp"

namespace brivel::agent {
namespace {

// A member value as the log writes ids: printable ASCII without escapes. Anything else (an
// escape, a byte that is no UTF-8, a control character) is for the full decoder to judge.
bool isPlainValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

// A string member at the front of `rest`, as `,"<key>":"<value>"`, and whether its value is
// plain; nothing when `rest` does not start so or the value has no closing quote.
struct Member {
  std::string_view value;
  bool isPlain = false;
  std::string_view after;
};

std::optional<Member> peekStringMember(std::string_view rest, std::string_view key) {
  if (!rest.starts_with(",\"") || rest.substr(2, key.size()) != key) return std::nullopt;
  rest.remove_prefix(2 + key.size());
  if (!rest.starts_with("\":\"")) return std::nullopt;
  rest.remove_prefix(3);
  const auto end = rest.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  const auto value = rest.substr(0, end);
  return Member{value, isPlainValue(value), rest.substr(end + 1)};
}

// The name of the string member at the front of `rest`, as `,"<name>":"`; nothing when `rest`
// does not start so.
std::optional<std::string_view> peekMemberName(std::string_view rest) {
  if (!rest.starts_with(",\"")) return std::nullopt;
  rest.remove_prefix(2);
  const auto end = rest.find('"');
  if (end == std::string_view::npos || !rest.substr(end).starts_with("\":\"")) return std::nullopt;
  return rest.substr(0, end);
}

// Takes `,"<key>":"<value>"` off the front of `rest`, the value plain; leaves `rest` as it was
// when it does not start so.
std::optional<std::string_view> takeStringMember(std::string_view& rest, std::string_view key) {
  const auto member = peekStringMember(rest, key);
  if (!member || !member->isPlain) return std::nullopt;
  rest = member->after;
  return member->value;
}

}  // namespace

std::optional<EntryLineLinks> readEntryLineLinks(std::string_view line) {
  constexpr std::string_view kEnd = R"(,"type":"entry"})";
  if (!line.starts_with(R"({"event":{)") || !line.ends_with(kEnd)) return std::nullopt;
  line.remove_suffix(kEnd.size());
  // The members after the event hold only ids and a date, none of which can hold a quote
  // unescaped: the last place where an object closes before "id" is where the event ends.
  const auto idAt = line.rfind(R"(},"id":)");
  if (idAt == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(idAt + 1);
  EntryLineLinks links;
  const auto id = takeStringMember(rest, "id");
  if (!id || id->empty()) return std::nullopt;
  links.id = *id;
  // The members after the id, in the order the writer sorts them; the parent and the segment
  // may be absent.
  links.parentId = takeStringMember(rest, "parentId");
  links.segmentId = takeStringMember(rest, "segmentId");
  if (!takeStringMember(rest, "sessionId") || !takeStringMember(rest, "timestamp")) {
    return std::nullopt;
  }
  if (!rest.empty() || (links.parentId && links.parentId->empty())) return std::nullopt;
  return links;
}

DamagedLineLinks readDamagedLineLinks(std::string_view line) {
  DamagedLineLinks shown;
  // The last place where an object closes before "id" is where the event ended, unless the cut
  // fell before the line's own id: then it may be a place inside the event, whose members are
  // followed by no parent or segment, and nothing is shown.
  const auto idAt = line.rfind(R"(},"id":")");
  if (idAt == std::string_view::npos) return shown;
  const auto id = peekStringMember(line.substr(idAt + 1), "id");
  if (!id) return shown;
  // A garble can leave printable text where an id was: only what has the form the log gives
  // ids is taken for one.
  if (event_log_files::isLowercaseUuid(id->value)) shown.id = id->value;
  const auto showSegment = [&](std::string_view rest) {
    const auto segment = peekStringMember(rest, "segmentId");
    if (segment && event_log_files::isLowercaseUuid(segment->value)) {
      shown.segmentId = segment->value;
    }
  };
  if (const auto parent = peekStringMember(id->after, "parentId")) {
    if (event_log_files::isLowercaseUuid(parent->value)) shown.parentId = parent->value;
    showSegment(parent->after);
    return shown;
  }
  // A root's id is followed by the members the writer puts after a parent; so is the id of a
  // line whose parent member was cut out.
  if (peekStringMember(id->after, "segmentId") || peekStringMember(id->after, "sessionId")) {
    showSegment(id->after);
    return shown;
  }
  // A member of a name the writer never puts there, followed by the segment's, stands where the
  // parent stands: its key was garbled, and its value is still the parent when it has the form.
  const auto name = peekMemberName(id->after);
  constexpr std::string_view kMembersAfterParent[] = {"segmentId", "sessionId", "timestamp",
                                                      "type"};
  if (!name || std::find(std::begin(kMembersAfterParent), std::end(kMembersAfterParent), *name) !=
                   std::end(kMembersAfterParent)) {
    return shown;
  }
  const auto parent = peekStringMember(id->after, *name);
  if (parent && event_log_files::isLowercaseUuid(parent->value) &&
      peekStringMember(parent->after, "segmentId")) {
    shown.parentId = parent->value;
    showSegment(parent->after);
  }
  return shown;
}

std::optional<std::string_view> readGarbledBaseParent(std::string_view line) {
  if (!line.starts_with("{\"")) return std::nullopt;
  line.remove_prefix(2);
  const auto nameEnd = line.find('"');
  if (nameEnd == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kHeaderMembers[] = {
      "baseParentId", "createdAt", "id", "previousSegmentId", "sequence", "sessionId", "type"};
  if (std::find(std::begin(kHeaderMembers), std::end(kHeaderMembers), line.substr(0, nameEnd)) !=
      std::end(kHeaderMembers)) {
    return std::nullopt;
  }
  line.remove_prefix(nameEnd + 1);
  if (!line.starts_with(":\"")) return std::nullopt;
  line.remove_prefix(2);
  const auto value = line.substr(0, line.find('"'));
  if (!event_log_files::isLowercaseUuid(value)) return std::nullopt;
  return value;
}

}  // namespace brivel::agent
