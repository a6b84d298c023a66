#pragma once

#include <string_view>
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

/// The manifest of a stored "manifest.json", as from_json gives it or with its error. What the
/// log writes (members in order, no space, no escape) is read straight from the text, its
/// segment list without building a JSON tree: a session retried thousands of times lists as
/// many segments, and the tree was most of the cost of opening it. Anything else is parsed in
/// full.
[[nodiscard]] AgentEventLogManifest decodeStoredManifest(std::string_view text);

}  // namespace brivel::agent
