#include "agent/harness/entry_line_links.hpp"

namespace brivel::agent {
namespace {

// Takes `,"<key>":"<value>"` off the front of `rest`, the value free of escapes; leaves `rest`
// as it was when it does not start so.
std::optional<std::string_view> takeStringMember(std::string_view& rest, std::string_view key) {
  auto taken = rest;
  if (!taken.starts_with(",\"") || taken.substr(2, key.size()) != key) return std::nullopt;
  taken.remove_prefix(2 + key.size());
  if (!taken.starts_with("\":\"")) return std::nullopt;
  taken.remove_prefix(3);
  const auto end = taken.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  const auto value = taken.substr(0, end);
  if (value.find('\\') != std::string_view::npos) return std::nullopt;
  rest = taken.substr(end + 1);
  return value;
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
  (void)takeStringMember(rest, "segmentId");
  if (!takeStringMember(rest, "sessionId") || !takeStringMember(rest, "timestamp")) {
    return std::nullopt;
  }
  if (!rest.empty() || (links.parentId && links.parentId->empty())) return std::nullopt;
  return links;
}

}  // namespace brivel::agent
