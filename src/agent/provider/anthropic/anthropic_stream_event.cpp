/*
 * Turns the JSON data of one server-sent event into a typed AnthropicStreamEvent, and maps the
 * nested records it carries from JSON and partly back. decodeAnthropicStreamEvent parses the text;
 * the event's reader then picks a case by the "type" tag and descends into the reader of the
 * nested object. An unrecognised tag becomes Unknown at each level, while a missing key that a
 * known tag needs is thrown as a JsonDecodingError. No state is kept between calls, so joining the
 * deltas of one block by their index is up to the caller.
 */
#include "agent/provider/anthropic/anthropic_stream_event.hpp"

#include "agent/provider/anthropic/anthropic_wire_count.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Reads the block index with the same range rule as token counts: 4294967295 is accepted,
// 4294967296 throws. Only a missing key is reported as not found; a JSON null goes on to the
// number decoder.
uint32_t requiredIndex(const Json& object) {
  const auto* member = platform::findMember(object, "index");
  if (member == nullptr) throw platform::JsonDecodingError::keyNotFound("index");
  try {
    return decodeAnthropicWireCount(*member);
  } catch (const platform::JsonDecodingError& error) {
    // The count decoder sees just the number, so the key is added to the error here.
    throw error.within("index");
  }
}

// The object check comes first, so an array or a bare string is rejected before a key is looked
// up.
std::string requiredTag(const Json& object) {
  platform::requireObject(object);
  return platform::required<std::string>(object, "type");
}

}  // namespace

AnthropicStreamEvent decodeAnthropicStreamEvent(std::string_view data) {
  return platform::decode<AnthropicStreamEvent>(platform::parseJsonReplacingLoneSurrogates(data));
}

void to_json(Json& json, const AnthropicStreamMessageStart& start) {
  json = Json::object();
  platform::set(json, "id", start.id);
  platform::set(json, "model", start.model);
  platform::setIfPresent(json, "usage", start.usage);
}

// Fields are filled in place, so a throw partway leaves the earlier ones already overwritten.
void from_json(const Json& json, AnthropicStreamMessageStart& start) {
  platform::requireObject(json);
  start.id = platform::required<std::string>(json, "id");
  start.model = platform::required<std::string>(json, "model");
  start.usage = platform::optional<AnthropicUsage>(json, "usage");
}

void to_json(Json& json, const AnthropicStreamMessageDelta& delta) {
  json = Json::object();
  platform::setIfPresent(json, "stop_reason", delta.stopReason);
  platform::setIfPresent(json, "stop_sequence", delta.stopSequence);
}

void from_json(const Json& json, AnthropicStreamMessageDelta& delta) {
  platform::requireObject(json);
  delta.stopReason = platform::optional<AnthropicStopReason>(json, "stop_reason");
  delta.stopSequence = platform::optional<std::string>(json, "stop_sequence");
}

void to_json(Json& json, const AnthropicStreamError& error) {
  json = Json::object();
  platform::set(json, "type", error.errorType);
  platform::set(json, "message", error.message);
}

void from_json(const Json& json, AnthropicStreamError& error) {
  platform::requireObject(json);
  error.errorType = platform::required<std::string>(json, "type");
  error.message = platform::required<std::string>(json, "message");
}

// Content missing at the start reads as empty text, since the deltas bring it later. A tool call's
// id and name are required, because no delta case here carries them.
void from_json(const Json& json, AnthropicStreamContentBlockStart& block) {
  using Start = AnthropicStreamContentBlockStart;
  const auto tag = requiredTag(json);
  if (tag == "text") {
    block.value = Start::Text{platform::valueOr<std::string>(json, "text", "")};
  } else if (tag == "tool_use") {
    auto id = platform::required<std::string>(json, "id");
    auto name = platform::required<std::string>(json, "name");
    auto input = platform::valueOr<JSONValue>(json, "input", JSONValue());
    block.value = Start::ToolUse{std::move(id), std::move(name), std::move(input)};
  } else if (tag == "thinking") {
    auto thinking = platform::valueOr<std::string>(json, "thinking", "");
    auto signature = platform::valueOr<std::string>(json, "signature", "");
    block.value = Start::Thinking{std::move(thinking), std::move(signature)};
  } else if (tag == "redacted_thinking") {
    block.value = Start::RedactedThinking{platform::valueOr<std::string>(json, "data", "")};
  } else {
    // The block's data is dropped, but the surrounding event still keeps its index, so later
    // deltas for that index can be recognised.
    block.value = Start::Unknown{};
  }
}

// Stricter than the block start: a text, JSON or thinking fragment without its content throws.
// Only a signature may be missing, and then reads as empty.
void from_json(const Json& json, AnthropicStreamDelta& delta) {
  using Delta = AnthropicStreamDelta;
  const auto tag = requiredTag(json);
  if (tag == "text_delta") {
    delta.value = Delta::Text{platform::required<std::string>(json, "text")};
  } else if (tag == "input_json_delta") {
    // Kept as raw text because one fragment need not be valid JSON: {"a": and 1} parse only once
    // joined.
    delta.value = Delta::InputJson{platform::required<std::string>(json, "partial_json")};
  } else if (tag == "thinking_delta") {
    delta.value = Delta::Reasoning{platform::required<std::string>(json, "thinking")};
  } else if (tag == "signature_delta") {
    delta.value = Delta::Signature{platform::valueOr<std::string>(json, "signature", "")};
  } else {
    delta.value = Delta::Unknown{};
  }
}

// Each branch decodes its parts before assigning the event, so a throw leaves the caller's event
// as it was.
void from_json(const Json& json, AnthropicStreamEvent& event) {
  using StreamEvent = AnthropicStreamEvent;
  const auto tag = requiredTag(json);
  if (tag == "message_start") {
    event = StreamEvent(StreamEvent::MessageStart{
        platform::required<AnthropicStreamMessageStart>(json, "message")});
  } else if (tag == "content_block_start") {
    // Read before the block, so when both are malformed the error names the index.
    const auto index = requiredIndex(json);
    event = StreamEvent(StreamEvent::ContentBlockStart{
        index, platform::required<AnthropicStreamContentBlockStart>(json, "content_block")});
  } else if (tag == "content_block_delta") {
    const auto index = requiredIndex(json);
    event = StreamEvent(StreamEvent::ContentBlockDelta{
        index, platform::required<AnthropicStreamDelta>(json, "delta")});
  } else if (tag == "content_block_stop") {
    event = StreamEvent(StreamEvent::ContentBlockStop{requiredIndex(json)});
  } else if (tag == "message_delta") {
    auto delta = platform::required<AnthropicStreamMessageDelta>(json, "delta");
    event = StreamEvent(StreamEvent::MessageDelta{
        std::move(delta), platform::optional<AnthropicUsage>(json, "usage")});
  } else if (tag == "message_stop") {
    event = StreamEvent(StreamEvent::MessageStop{});
  } else if (tag == "ping") {
    event = StreamEvent(StreamEvent::Ping{});
  } else if (tag == "error") {
    event =
        StreamEvent(StreamEvent::Error{platform::required<AnthropicStreamError>(json, "error")});
  } else {
    event = StreamEvent(StreamEvent::Unknown{});
  }
}

}  // namespace brivel::agent
