/*
 * Writes an earlier tool call as a Responses input item, with the item's own "id" only when one is
 * set.
 */
#include "agent/provider/responses/function_call.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const FunctionCall& call) {
  json = Json::object();
  json["type"] = "function_call";
  platform::setIfPresent(json, "id", call.id);
  platform::set(json, "call_id", call.callId);
  platform::set(json, "name", call.name);
  platform::set(json, "arguments", call.arguments);
}

}  // namespace brivel::agent
