/*
 * Converts a function's answer to and from JSON for GeminiPart's "functionResponse" member.
 */
#include "agent/provider/gemini/gemini_function_response.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const GeminiFunctionResponse& response) {
  json = Json::object();
  platform::set(json, "name", response.name);
  // Written as it stands: giving it the object shape the service expects is left to the caller.
  platform::set(json, "response", response.response);
}

void from_json(const Json& json, GeminiFunctionResponse& response) {
  platform::requireObject(json);
  response.name = platform::required<std::string>(json, "name");
  response.response = platform::valueOr<JSONValue>(json, "response", JSONValue());
}

}  // namespace brivel::agent
