#pragma once

#include <vector>

#include "agent/harness/agent_event_segment_descriptor.hpp"
#include "agent/harness/agent_session_metadata.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The content of an event log's "manifest.json": the log's session record and one descriptor
/// per segment file, in creation order. A plain value; only the log reads and writes it.
struct AgentEventLogManifest {
  AgentSessionMetadata session;
  std::vector<AgentEventSegmentDescriptor> segments;

  bool operator==(const AgentEventLogManifest&) const = default;
};

void to_json(Json& json, const AgentEventLogManifest& manifest);
void from_json(const Json& json, AgentEventLogManifest& manifest);

}  // namespace brivel::agent
