/*
 * Writes a tool's result as a Responses input item; "call_id" is what ties it to the call it
 * answers.
 */
#include "agent/provider/responses/function_call_output.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const FunctionCallOutput& output) {
  json = Json::object();
  json["type"] = "function_call_output";
  platform::setIfPresent(json, "id", output.id);
  platform::set(json, "call_id", output.callId);
  platform::set(json, "output", output.output);
}

}  // namespace brivel::agent
