/*
 * Writes an earlier assistant reply as JSON input. The message writer adds the fixed role and type
 * around the content list, whose parts have the writer above it.
 */
#include "agent/provider/responses/assistant_output_message.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AssistantOutputContent& content) {
  json = Json::object();
  if (const auto* text = content.getIf<AssistantOutputContent::OutputText>()) {
    json["type"] = "output_text";
    platform::set(json, "text", text->text);
    json["annotations"] = Json::array();
    return;
  }
  // The variant has just two alternatives, so a part that is not output text is a refusal and
  // getIf finds it.
  json["type"] = "refusal";
  platform::set(json, "refusal", content.getIf<AssistantOutputContent::Refusal>()->refusal);
}

void to_json(Json& json, const AssistantOutputMessage& message) {
  json = Json::object();
  platform::set(json, "id", message.id);
  json["role"] = "assistant";
  json["type"] = "message";
  platform::set(json, "content", message.content);
  platform::setIfPresent(json, "phase", message.phase);
}

}  // namespace brivel::agent
