#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "agent/session/agent_history_segment_id.hpp"
#include "agent/session/session_entry.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The first line of every segment file: which history it belongs to and where it stands in the
/// chain of segments. A plain value; dates are milliseconds since the epoch.
struct AgentHistorySegmentHeader {
  AgentHistorySegmentID id;
  std::string historyId;
  std::string sessionId;
  int64_t sequence = 0;
  std::optional<AgentHistorySegmentID> previousSegmentId;
  int64_t createdAt = 0;
  /// The history's current leaf when the segment was opened.
  std::optional<std::string> baseParentId;

  bool operator==(const AgentHistorySegmentHeader&) const = default;
};

/// One stored entry, with the id of the segment whose file holds the line.
struct AgentHistorySegmentEntry {
  AgentHistorySegmentID segmentId;
  SessionEntry entry;

  bool operator==(const AgentHistorySegmentEntry&) const = default;
};

/// The last line of a closed segment: how many entries it holds and which.
struct AgentHistorySegmentFooter {
  AgentHistorySegmentID segmentId;
  int64_t entryCount = 0;
  std::optional<std::string> firstEntryId;
  std::optional<std::string> lastEntryId;
  int64_t closedAt = 0;

  bool operator==(const AgentHistorySegmentFooter&) const = default;
};

/// One line of a segment file. Its JSON is one flat object: "type" ("header", "entry" or
/// "footer") beside the keys of the carried record. A plain value.
struct AgentHistorySegmentLine {
  enum class LineType { header, entry, footer };

  std::variant<AgentHistorySegmentHeader, AgentHistorySegmentEntry, AgentHistorySegmentFooter>
      value;

  [[nodiscard]] LineType lineType() const noexcept { return static_cast<LineType>(value.index()); }

  bool operator==(const AgentHistorySegmentLine&) const = default;
};

void to_json(Json& json, const AgentHistorySegmentLine& line);
/// Reads "type" first and matches it exactly; another text is dataCorrupted at "type".
void from_json(const Json& json, AgentHistorySegmentLine& line);

/// The bytes a segment file holds for the line: sorted compact JSON and one line feed.
[[nodiscard]] std::string encodeSegmentLine(const AgentHistorySegmentLine& line);
/// Appends to `out` the bytes `encodeSegmentLine` gives for an entry's line, without copying
/// the entry into a line first: a message can be megabytes. Appending lets a writer keep one
/// buffer for its lines rather than grow a new one for each.
void appendSegmentEntryLine(std::string& out, const AgentHistorySegmentID& segmentId,
                            const SessionEntry& entry);
/// Reads one line's bytes; one trailing line feed is allowed.
[[nodiscard]] AgentHistorySegmentLine decodeSegmentLine(std::string_view bytes);

}  // namespace brivel::agent
