#include "agent/harness/agent_event_log_manifest.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentEventLogManifest& manifest) {
  json = Json::object();
  platform::set(json, "session", manifest.session);
  platform::set(json, "segments", manifest.segments);
}

void from_json(const Json& json, AgentEventLogManifest& manifest) {
  platform::requireObject(json);
  manifest.session = platform::required<AgentSessionMetadata>(json, "session");
  manifest.segments =
      platform::required<std::vector<AgentEventSegmentDescriptor>>(json, "segments");
}

}  // namespace brivel::agent
