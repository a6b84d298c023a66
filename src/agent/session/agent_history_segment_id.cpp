/*
 * Writes a segment id as a bare JSON string and reads it back without checking its form.
 */
#include "agent/session/agent_history_segment_id.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentHistorySegmentID& value) { json = value.rawValue; }

void from_json(const Json& json, AgentHistorySegmentID& value) {
  value.rawValue = platform::decode<std::string>(json);
}

}  // namespace brivel::agent
