/*
 * Writes one tool definition for a Responses request, nesting the argument schema as JSON and
 * leaving out an unset description or strictness.
 */
#include "agent/provider/responses/function_tool.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const FunctionTool& tool) {
  json = Json::object();
  json["type"] = "function";
  platform::set(json, "name", tool.name);
  platform::setIfPresent(json, "description", tool.description);
  platform::set(json, "parameters", tool.parameters);
  platform::setIfPresent(json, "strict", tool.strict);
}

}  // namespace brivel::agent
