/*
 * Converts one content block of a complete Messages reply to and from JSON, with the "type" string
 * choosing the variant alternative. Writing tests the alternatives in turn and ends in a fallback;
 * reading compares the tag the same way and builds the matching alternative. The two chains must
 * agree on tags and keys, or a written block would read back as something else.
 */
#include "agent/provider/anthropic/anthropic_response_content_block.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AnthropicResponseContentBlock& block) {
  using ResponseBlock = AnthropicResponseContentBlock;
  // Replaces whatever the caller's value held, so no key of an earlier block stays beside the new
  // ones.
  json = Json::object();
  if (const auto* text = block.getIf<ResponseBlock::Text>()) {
    platform::set(json, "type", std::string("text"));
    platform::set(json, "text", text->text);
  } else if (const auto* toolUse = block.getIf<ResponseBlock::ToolUse>()) {
    platform::set(json, "type", std::string("tool_use"));
    platform::set(json, "id", toolUse->id);
    platform::set(json, "name", toolUse->name);
    platform::set(json, "input", toolUse->input);
  } else if (const auto* reasoning = block.getIf<ResponseBlock::Reasoning>()) {
    platform::set(json, "type", std::string("thinking"));
    platform::set(json, "thinking", reasoning->text);
    platform::set(json, "signature", reasoning->signature);
  } else if (const auto* redacted = block.getIf<ResponseBlock::RedactedReasoning>()) {
    platform::set(json, "type", std::string("redacted_thinking"));
    platform::set(json, "data", redacted->data);
  } else {
    platform::set(json, "type", std::string("unknown"));
  }
}

void from_json(const Json& json, AnthropicResponseContentBlock& block) {
  using ResponseBlock = AnthropicResponseContentBlock;
  platform::requireObject(json);
  // Only an unfamiliar tag falls through to Unknown; the tag itself is read as a required string.
  const auto tag = platform::required<std::string>(json, "type");
  if (tag == "text") {
    block = ResponseBlock(ResponseBlock::Text{platform::required<std::string>(json, "text")});
  } else if (tag == "tool_use") {
    auto id = platform::required<std::string>(json, "id");
    auto name = platform::required<std::string>(json, "name");
    auto input = platform::valueOr<JSONValue>(json, "input", JSONValue());
    block = ResponseBlock(ResponseBlock::ToolUse{std::move(id), std::move(name), std::move(input)});
  } else if (tag == "thinking") {
    auto text = platform::required<std::string>(json, "thinking");
    // A missing signature becomes empty and is then written out, so
    // {"type":"thinking","thinking":"a"} comes back with "signature":"" added.
    auto signature = platform::valueOr<std::string>(json, "signature", "");
    block = ResponseBlock(ResponseBlock::Reasoning{std::move(text), std::move(signature)});
  } else if (tag == "redacted_thinking") {
    block = ResponseBlock(ResponseBlock::RedactedReasoning{platform::valueOr<std::string>(json, "data", "")});
  } else {
    // The tag and other fields are dropped here, so such a block can't be written back as it came.
    block = ResponseBlock(ResponseBlock::Unknown{});
  }
}

}  // namespace brivel::agent
