/*
 * Encodes and decodes the lines of a segment file, each a JSON object whose "type" says whether it
 * is a header, an entry or a footer. Encoding picks the type name and the matching writeRecord
 * from the variant's current alternative; decoding reads the type first and then calls the
 * matching reader. Entries can also be appended as text without a Json object being built for the
 * line, and decodeSegmentLine has to be able to read both forms.
 */
#include "agent/session/agent_history_segment_line.hpp"

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/direct_session_entry_encoding.hpp"

namespace brivel::agent {
namespace {

void writeRecord(Json& json, const AgentHistorySegmentHeader& header) {
  platform::set(json, "id", header.id);
  platform::set(json, "historyId", header.historyId);
  platform::set(json, "sessionId", header.sessionId);
  platform::set(json, "sequence", header.sequence);
  platform::setIfPresent(json, "previousSegmentId", header.previousSegmentId);
  platform::set(json, "createdAt", history_coding::encodeDate(header.createdAt));
  platform::setIfPresent(json, "baseParentId", header.baseParentId);
}

void writeRecord(Json& json, const AgentHistorySegmentEntry& entry) {
  platform::set(json, "segmentId", entry.segmentId);
  platform::set(json, "entry", entry.entry);
}

void writeRecord(Json& json, const AgentHistorySegmentFooter& footer) {
  platform::set(json, "segmentId", footer.segmentId);
  platform::set(json, "entryCount", footer.entryCount);
  platform::setIfPresent(json, "firstEntryId", footer.firstEntryId);
  platform::setIfPresent(json, "lastEntryId", footer.lastEntryId);
  platform::set(json, "closedAt", history_coding::encodeDate(footer.closedAt));
}

AgentHistorySegmentHeader readHeader(const Json& json) {
  AgentHistorySegmentHeader header;
  header.id = platform::required<AgentHistorySegmentID>(json, "id");
  header.historyId = platform::required<std::string>(json, "historyId");
  header.sessionId = platform::required<std::string>(json, "sessionId");
  header.sequence = platform::required<int64_t>(json, "sequence");
  header.previousSegmentId = platform::optional<AgentHistorySegmentID>(json, "previousSegmentId");
  header.createdAt = history_coding::requiredDate(json, "createdAt");
  header.baseParentId = platform::optional<std::string>(json, "baseParentId");
  return header;
}

AgentHistorySegmentEntry readEntry(const Json& json) {
  AgentHistorySegmentEntry entry;
  entry.segmentId = platform::required<AgentHistorySegmentID>(json, "segmentId");
  entry.entry = platform::required<SessionEntry>(json, "entry");
  return entry;
}

AgentHistorySegmentFooter readFooter(const Json& json) {
  AgentHistorySegmentFooter footer;
  footer.segmentId = platform::required<AgentHistorySegmentID>(json, "segmentId");
  footer.entryCount = platform::required<int64_t>(json, "entryCount");
  footer.firstEntryId = platform::optional<std::string>(json, "firstEntryId");
  footer.lastEntryId = platform::optional<std::string>(json, "lastEntryId");
  footer.closedAt = history_coding::requiredDate(json, "closedAt");
  return footer;
}

}  // namespace

void to_json(Json& json, const AgentHistorySegmentLine& line) {
  json = Json::object();
  // Indexed by the variant's index, so the names must stay in the order of its alternatives: index
  // 1 writes "entry". A changed order would label records with the wrong type.
  constexpr const char* kTypes[] = {"header", "entry", "footer"};
  platform::set(json, "type", std::string(kTypes[line.value.index()]));
  // Overload resolution picks the writeRecord for the held record, so a new alternative needs its
  // own overload, a name in kTypes and a branch in from_json.
  std::visit([&json](const auto& record) { writeRecord(json, record); }, line.value);
}

void from_json(const Json& json, AgentHistorySegmentLine& line) {
  platform::requireObject(json);
  const auto type = platform::required<std::string>(json, "type");
  if (type == "header") {
    // The reader returns a complete record before the assignment, so if it throws, the line keeps
    // its earlier value.
    line.value = readHeader(json);
  } else if (type == "entry") {
    line.value = readEntry(json);
  } else if (type == "footer") {
    line.value = readFooter(json);
  } else {
    try {
      platform::throwUnknownCase("AgentHistorySegmentLine.LineType", type);
    } catch (const platform::JsonDecodingError& error) {
      // The error is thrown again with "type" added, so that it tells which member held the
      // unknown name.
      throw error.within("type");
    }
  }
}

std::string encodeSegmentLine(const AgentHistorySegmentLine& line) {
  auto bytes = history_coding::encodeDocument(platform::encode(line));
  // The newline ends the record, so encoded lines can be written one after another.
  bytes.push_back('\n');
  return bytes;
}

// Writes the same members as to_json and the entry's writeRecord, so a change there must be made
// here too. For segment "s1" the text after the entry is ,"segmentId":"s1","type":"entry"} and a
// newline.
void appendSegmentEntryLine(std::string& out, const AgentHistorySegmentID& segmentId,
                            const SessionEntry& entry) {
  // The members of the entry's line in their sorted order: "entry", "segmentId", "type".
  out += R"({"entry":)";
  appendSessionEntryDirectly(out, entry);
  out += R"(,"segmentId":)";
  // The literals around the id hold no quotes for it; appendString has to supply them.
  history_coding::appendString(out, segmentId.rawValue);
  out += R"(,"type":"entry"})";
  out.push_back('\n');
}

AgentHistorySegmentLine decodeSegmentLine(std::string_view bytes) {
  // Takes off at most one newline, so a line decodes with or without its ending. The empty check
  // comes first because back() on an empty view is undefined.
  if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  return platform::decode<AgentHistorySegmentLine>(history_coding::decodeDocument(bytes));
}

}  // namespace brivel::agent
