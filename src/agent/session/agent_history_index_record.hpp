#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/session/agent_history_segment_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Where one stored entry's line lies (segment file, byte range) with the entry's parent, kind
/// and time, so that an entry is read with one seek and a branch is walked without reading any
/// file. A plain value.
struct AgentHistoryIndexRecord {
  std::string id;
  std::optional<std::string> parentId;
  AgentHistorySegmentID segmentId;
  /// The segment file's bare name in the history directory.
  std::string segmentPath;
  uint64_t byteOffset = 0;
  /// The line's length, its closing line feed included.
  uint64_t byteLength = 0;
  std::string kind;
  int64_t timestamp = 0;
  /// The sequence of the segment that holds the line.
  int64_t sequence = 0;

  bool operator==(const AgentHistoryIndexRecord&) const = default;
};

void to_json(Json& json, const AgentHistoryIndexRecord& value);
void from_json(const Json& json, AgentHistoryIndexRecord& value);

}  // namespace brivel::agent
