/*
 * Converts a function call to and from JSON for GeminiPart's "functionCall" member.
 */
#include "agent/provider/gemini/gemini_function_call.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const GeminiFunctionCall& call) {
  json = Json::object();
  platform::set(json, "name", call.name);
  platform::set(json, "args", call.args);
}

void from_json(const Json& json, GeminiFunctionCall& call) {
  platform::requireObject(json);
  // A call without a name throws here; GeminiPart's reader catches that and tries the next kind.
  call.name = platform::required<std::string>(json, "name");
  call.args = platform::valueOr<JSONValue>(json, "args", JSONValue());
}

}  // namespace brivel::agent
