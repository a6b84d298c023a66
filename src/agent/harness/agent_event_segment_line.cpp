/*
 * Writes and reads the single lines of a segment file. Each record is flattened into one object
 * with a tag, and the tag picks the record type on the way back. Entries also have a direct path
 * in both directions that skips the JSON tree, so a change to the stored form must be made in both
 * paths.
 */
#include "agent/harness/agent_event_segment_line.hpp"

#include <utility>

#include "agent/harness/direct_event_entry_decoding.hpp"
#include "agent/harness/direct_event_entry_encoding.hpp"
#include "agent/session/agent_history_coding.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kEventLineHeaderTag = "header";
constexpr std::string_view kEventLineEntryTag = "entry";
constexpr std::string_view kEventLineFooterTag = "footer";

// The record's members are copied in after the tag, so a record with a "type" member of its own
// would overwrite the tag and could not be read back.
template <class Record>
void writeTaggedEventLine(Json& json, std::string_view tag, const Record& record) {
  json = Json::object();
  platform::set(json, "type", std::string(tag));
  // Held in a named variable because the loop refers into it and moves the values out.
  auto members = platform::encode(record);
  for (auto& [key, value] : members.items()) json[key] = std::move(value);
}

}  // namespace

void to_json(Json& json, const AgentEventSegmentLine& line) {
  if (const auto* header = std::get_if<AgentEventSegmentHeader>(&line.record)) {
    writeTaggedEventLine(json, kEventLineHeaderTag, *header);
  } else if (const auto* entry = std::get_if<AgentEventEntry>(&line.record)) {
    writeTaggedEventLine(json, kEventLineEntryTag, *entry);
  } else {
    // The footer is what remains after the two tests; a fourth alternative in the variant would
    // land here and make std::get throw.
    writeTaggedEventLine(json, kEventLineFooterTag, std::get<AgentEventSegmentFooter>(line.record));
  }
}

void from_json(const Json& json, AgentEventSegmentLine& line) {
  platform::requireObject(json);
  const auto tag = platform::required<std::string>(json, "type");
  if (tag == kEventLineHeaderTag) {
    line.record = platform::decode<AgentEventSegmentHeader>(json);
  } else if (tag == kEventLineEntryTag) {
    line.record = platform::decode<AgentEventEntry>(json);
  } else if (tag == kEventLineFooterTag) {
    line.record = platform::decode<AgentEventSegmentFooter>(json);
  } else {
    // Thrown before any assignment, so the line keeps the record it had.
    throw platform::JsonDecodingError::dataCorrupted(
        "Cannot initialize LineType from invalid String value " + tag)
        .within("type");
  }
}

std::string encodeEventSegmentLine(const AgentEventSegmentLine& line) {
  return history_coding::encodeDocument(platform::encode(line)) + "\n";
}

std::string encodeEventEntryLine(const AgentEventEntry& entry) {
  std::string line;
  appendEventEntryDirectly(line, entry);
  line.push_back('\n');
  return line;
}

AgentEventSegmentLine decodeEventSegmentLine(std::string_view text,
                                             const std::optional<StoredLinePlace>& place) {
  // Only one line feed is dropped, and from the end, so the text still starts where it did for the
  // place.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // Nearly every line is an entry the direct reader takes; the rest (headers, footers, and
  // whatever it cannot read exactly) are decoded in full, with the same outcome either way.
  if (auto entry = decodeEventEntryDirectly(text, place)) return {std::move(*entry)};
  // The place is not passed on, so this path works from the text alone.
  return platform::decode<AgentEventSegmentLine>(history_coding::decodeDocument(text));
}

}  // namespace brivel::agent
