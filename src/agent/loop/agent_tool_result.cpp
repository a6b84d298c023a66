#include "agent/loop/agent_tool_result.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentToolResult& result) {
  json = Json::object();
  platform::set(json, "content", result.content);
  platform::set(json, "details", result.details);
  platform::setIfPresent(json, "terminate", result.terminate);
}

void from_json(const Json& json, AgentToolResult& result) {
  platform::requireObject(json);
  result.content = platform::required<std::vector<ContentBlock>>(json, "content");
  // JSON null is the "no details" value, so the member must exist but may be null.
  result.details = platform::requiredAllowingNull<JSONValue>(json, "details");
  result.terminate = platform::optional<bool>(json, "terminate");
}

}  // namespace brivel::agent
