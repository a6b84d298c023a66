#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/harness/agent_event_segment_id.hpp"
#include "agent/io/agent_event_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What an event log's manifest records about one segment file. A plain value.
struct AgentEventSegmentDescriptor {
  AgentEventSegmentID id;
  int64_t sequence = 0;
  std::optional<AgentEventSegmentID> previousSegmentId;
  /// Set by the first entry appended to the segment and never changed afterwards.
  std::optional<AgentEventID> firstEventId;
  std::optional<AgentEventID> lastEventId;
  int64_t entryCount = 0;
  /// The file's name inside the log directory, as stored. The log opens a file only by the
  /// name it computes from `sequence` and `id`, and uses this only to check that they agree.
  std::optional<std::string> path;

  bool operator==(const AgentEventSegmentDescriptor&) const = default;
};

void to_json(Json& json, const AgentEventSegmentDescriptor& descriptor);
void from_json(const Json& json, AgentEventSegmentDescriptor& descriptor);

}  // namespace brivel::agent
