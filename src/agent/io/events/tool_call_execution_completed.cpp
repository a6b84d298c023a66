/*
 * Converts the outcome of a tool execution to and from JSON, leaving the form of the result to
 * ToolCallResult's own converters.
 */
#include "agent/io/events/tool_call_execution_completed.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ToolCallExecutionCompleted& value) {
  json = Json::object();
  platform::set(json, "callId", value.callId);
  platform::set(json, "result", value.result);
}

void from_json(const Json& json, ToolCallExecutionCompleted& value) {
  platform::requireObject(json);
  // Assigned only once both reads have succeeded.
  value = ToolCallExecutionCompleted{
      .callId = platform::required<ToolCallID>(json, "callId"),
      .result = platform::required<ToolCallResult>(json, "result"),
  };
}

}  // namespace brivel::agent
