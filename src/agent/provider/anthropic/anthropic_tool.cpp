/*
 * Maps a tool definition to and from the JSON object a request carries, leaving out an absent
 * description.
 */
#include "agent/provider/anthropic/anthropic_tool.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AnthropicTool& tool) {
  json = Json::object();
  platform::set(json, "name", tool.name);
  platform::setIfPresent(json, "description", tool.description);
  platform::set(json, "input_schema", tool.inputSchema);
}

void from_json(const Json& json, AnthropicTool& tool) {
  platform::requireObject(json);
  tool.name = platform::required<std::string>(json, "name");
  tool.description = platform::optional<std::string>(json, "description");
  // The key must be present, but a null value is accepted, unlike a missing one, which throws.
  tool.inputSchema = platform::requiredAllowingNull<JSONValue>(json, "input_schema");
}

}  // namespace brivel::agent
