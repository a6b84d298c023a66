/*
 * Converts a session's metadata record to and from a JSON object. The id and the folder are
 * required when reading, while the title, the cursors and the origin may be missing, so a log
 * without an append yet still has a readable record.
 */
#include "agent/harness/agent_session_metadata.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentSessionMetadata& metadata) {
  json = Json::object();
  platform::set(json, "id", metadata.id);
  platform::set(json, "cwd", metadata.cwd);
  platform::setIfPresent(json, "title", metadata.title);
  platform::setIfPresent(json, "currentLeaf", metadata.currentLeaf);
  platform::setIfPresent(json, "currentSegmentId", metadata.currentSegmentId);
  platform::setIfPresent(json, "originSessionId", metadata.originSessionId);
  platform::setIfPresent(json, "originEventId", metadata.originEventId);
}

void from_json(const Json& json, AgentSessionMetadata& metadata) {
  platform::requireObject(json);
  metadata.id = platform::required<AgentSessionID>(json, "id");
  metadata.cwd = platform::required<std::string>(json, "cwd");
  // The optional members are assigned even when their key is missing, so values held earlier by a
  // reused object do not survive.
  metadata.title = platform::optional<std::string>(json, "title");
  metadata.currentLeaf = platform::optional<AgentEventID>(json, "currentLeaf");
  metadata.currentSegmentId = platform::optional<AgentEventSegmentID>(json, "currentSegmentId");
  metadata.originSessionId = platform::optional<AgentSessionID>(json, "originSessionId");
  metadata.originEventId = platform::optional<AgentEventID>(json, "originEventId");
}

}  // namespace brivel::agent
