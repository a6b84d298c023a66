/*
 * Converts an update from a running tool to and from JSON, leaving the form of the update to
 * ToolCallUpdate's own converters.
 */
#include "agent/io/events/tool_call_execution_updated.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ToolCallExecutionUpdated& value) {
  json = Json::object();
  platform::set(json, "callId", value.callId);
  platform::set(json, "update", value.update);
}

void from_json(const Json& json, ToolCallExecutionUpdated& value) {
  platform::requireObject(json);
  // Assigned only once both reads have succeeded.
  value = ToolCallExecutionUpdated{
      .callId = platform::required<ToolCallID>(json, "callId"),
      .update = platform::required<ToolCallUpdate>(json, "update"),
  };
}

}  // namespace brivel::agent
