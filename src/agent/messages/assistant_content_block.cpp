/*
 * Compares, builds, writes and reads the pieces of a model's reply. Writing visits the stored
 * variant and hands the payload to the overload for its type; reading goes the other way, choosing
 * the payload type from the "type" tag. The tags and keys in the writers and in the reader must
 * therefore change together, or stored replies stop loading.
 */
#include "agent/messages/assistant_content_block.hpp"

#include <string_view>
#include <utility>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::optional;
using platform::required;
using platform::set;
using platform::setIfPresent;
using platform::textEquals;

bool operator==(const AssistantContentBlock::Text& left, const AssistantContentBlock::Text& right) {
  // The signatures are optionals, so a block with signature "" differs from one with none.
  return textEquals(left.text, right.text) &&
         textEquals(left.signature, right.signature);
}

bool operator==(const AssistantContentBlock::Reasoning& left,
                const AssistantContentBlock::Reasoning& right) {
  return textEquals(left.text, right.text) &&
         textEquals(left.signature, right.signature) && left.redacted == right.redacted;
}

AssistantContentBlock AssistantContentBlock::text(std::string text,
                                                  std::optional<std::string> signature) {
  return AssistantContentBlock(Text{std::move(text), std::move(signature)});
}

AssistantContentBlock AssistantContentBlock::reasoning(std::string text,
                                                       std::optional<std::string> signature,
                                                       bool redacted) {
  return AssistantContentBlock(Reasoning{std::move(text), std::move(signature), redacted});
}

AssistantContentBlock AssistantContentBlock::toolCall(AgentToolCallBlock call) {
  return AssistantContentBlock(std::move(call));
}

namespace {

// The visit in to_json picks among these overloads by payload type, so an alternative added to
// Storage needs one of its own. This one and the reasoning one only add keys and count on being
// given an empty object.
void writeAssistantBlock(Json& json, const AssistantContentBlock::Text& block) {
  set(json, "type", std::string("text"));
  set(json, "text", block.text);
  setIfPresent(json, "textSignature", block.signature);
}

// The text goes under "reasoning", not "text", so the reader has to look for a different key in
// each case.
void writeAssistantBlock(Json& json, const AssistantContentBlock::Reasoning& block) {
  set(json, "type", std::string("reasoning"));
  set(json, "reasoning", block.text);
  setIfPresent(json, "reasoningSignature", block.signature);
  // Only a set flag is stored; a missing key reads as false.
  if (block.redacted) set(json, "redacted", true);
}

// The call's own writer starts a new object and sets the tag itself, so the object prepared by the
// caller is simply replaced.
void writeAssistantBlock(Json& json, const AgentToolCallBlock& call) { to_json(json, call); }

}  // namespace

void to_json(Json& json, const AssistantContentBlock& block) {
  json = Json::object();
  std::visit([&json](const auto& payload) { writeAssistantBlock(json, payload); }, block.storage());
}

void from_json(const Json& json, AssistantContentBlock& block) {
  platform::requireObject(json);
  const auto type = required<std::string>(json, "type");
  // Each case fills a local payload and assigns the block only at the end, so a missing key throws
  // before the block is touched. For example, {"type":"reasoning","reasoning":"a"} gives text "a",
  // no signature and redacted false, and is written back with the same two keys.
  if (type == "text") {
    AssistantContentBlock::Text text;
    text.text = required<std::string>(json, "text");
    text.signature = optional<std::string>(json, "textSignature");
    block = AssistantContentBlock(std::move(text));
    return;
  }
  if (type == "reasoning") {
    AssistantContentBlock::Reasoning reasoning;
    reasoning.text = required<std::string>(json, "reasoning");
    reasoning.signature = optional<std::string>(json, "reasoningSignature");
    reasoning.redacted = platform::valueOr<bool>(json, "redacted", false);
    block = AssistantContentBlock(std::move(reasoning));
    return;
  }
  if (type == "toolCall") {
    block = AssistantContentBlock(platform::decode<AgentToolCallBlock>(json));
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown AssistantContentBlock type: " + type)
      .within("type");
}

}  // namespace brivel::agent
