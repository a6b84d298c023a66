#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/session/agent_history_segment_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What a history's manifest records about one segment file: its place in the chain, the
/// entries it holds and when it was opened and closed. A plain value. Dates are milliseconds
/// since the epoch and are stored with whole seconds.
struct AgentHistorySegmentDescriptor {
  AgentHistorySegmentID id;
  int64_t sequence = 0;
  std::optional<AgentHistorySegmentID> previousSegmentId;
  std::optional<std::string> firstEntryId;
  std::optional<std::string> lastEntryId;
  int64_t entryCount = 0;
  /// The segment file's bare name in the history directory.
  std::string path;
  int64_t createdAt = 0;
  std::optional<int64_t> closedAt;

  bool operator==(const AgentHistorySegmentDescriptor&) const = default;
};

void to_json(Json& json, const AgentHistorySegmentDescriptor& value);
void from_json(const Json& json, AgentHistorySegmentDescriptor& value);

}  // namespace brivel::agent
