/*
 * Writes one input message as JSON, taking the role's text from toString and leaving the content
 * parts to their own writer.
 */
#include "agent/provider/responses/input_message.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const InputMessage& message) {
  json = Json::object();
  json["type"] = "message";
  json["role"] = toString(message.role);
  platform::set(json, "content", message.content);
  platform::setIfPresent(json, "phase", message.phase);
}

}  // namespace brivel::agent
