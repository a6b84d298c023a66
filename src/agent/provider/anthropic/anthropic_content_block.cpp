/*
 * Translates request content blocks to and from JSON objects tagged by "type". Writing resets the
 * target to an object, then lets the variant's active case pick its writer overload; reading takes
 * the tag first and builds the matching case. Writing, reading and equality all recurse when a
 * tool result holds a list of blocks. Tags and keys are spelled out separately on the two sides,
 * so a change to one must be made to the other.
 */
#include "agent/provider/anthropic/anthropic_content_block.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::optional;
using platform::required;
using platform::set;
using platform::setIfPresent;

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::Text& block) {
  json["type"] = "text";
  set(json, "text", block.text);
  setIfPresent(json, "cache_control", block.cacheControl);
}

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::Image& block) {
  json["type"] = "image";
  set(json, "source", block.source);
  setIfPresent(json, "cache_control", block.cacheControl);
}

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::ToolUse& block) {
  json["type"] = "tool_use";
  set(json, "id", block.id);
  set(json, "name", block.name);
  set(json, "input", block.input);
  setIfPresent(json, "cache_control", block.cacheControl);
}

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::ToolResult& block) {
  json["type"] = "tool_result";
  set(json, "tool_use_id", block.toolUseId);
  // One generic lambda serves both forms: a string is written as a JSON string, a list as an array
  // whose blocks go back through to_json.
  std::visit([&json](const auto& content) { set(json, "content", content); }, block.content);
  setIfPresent(json, "is_error", block.isError);
  setIfPresent(json, "cache_control", block.cacheControl);
}

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::Document& block) {
  json["type"] = "document";
  set(json, "source", block.source);
  setIfPresent(json, "cache_control", block.cacheControl);
}

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::Reasoning& block) {
  json["type"] = "thinking";
  set(json, "thinking", block.text);
  set(json, "signature", block.signature);
}

void writeAnthropicBlock(Json& json, const AnthropicContentBlock::RedactedReasoning& block) {
  json["type"] = "redacted_thinking";
  set(json, "data", block.data);
}

// The API takes a tool result's content either as one string or as a list of blocks; the
// list form is how images returned by a tool reach the model.
AnthropicContentBlock::ToolResult::Content readToolResultContent(const Json& json) {
  // The JSON kind picks the form: [] gives an empty list, "ok" a string. A missing member takes
  // the string path too, so it fails as a required string would.
  const auto* member = platform::findMember(json, "content");
  if (member != nullptr && member->is_array()) {
    return required<std::vector<AnthropicContentBlock>>(json, "content");
  }
  return required<std::string>(json, "content");
}

}  // namespace

bool operator==(const AnthropicContentBlock::ToolResult& left,
                const AnthropicContentBlock::ToolResult& right) {
  // The form counts too: the string "ok" differs from a list with one text block "ok", since
  // variants holding different alternatives are unequal. An absent error flag likewise differs
  // from false.
  return left.toolUseId == right.toolUseId && left.content == right.content &&
         left.isError == right.isError && left.cacheControl == right.cacheControl;
}

bool operator==(const AnthropicContentBlock& left, const AnthropicContentBlock& right) {
  return left.storage_ == right.storage_;
}

void to_json(Json& json, const AnthropicContentBlock& block) {
  json = Json::object();
  // Needs a writer overload for every alternative, so a new kind without one fails to compile; a
  // forgotten branch in from_json shows up only at run time, as an unknown type.
  std::visit([&json](const auto& payload) { writeAnthropicBlock(json, payload); }, block.storage());
}

void from_json(const Json& json, AnthropicContentBlock& block) {
  platform::requireObject(json);
  const auto type = required<std::string>(json, "type");
  // Deferred so that the mark is read just in the branches whose kind has one; a "cache_control"
  // on a reasoning block is not looked at.
  const auto cacheControl = [&json] { return optional<CacheControl>(json, "cache_control"); };
  if (type == "text") {
    block = AnthropicContentBlock::Text{required<std::string>(json, "text"), cacheControl()};
    return;
  }
  if (type == "image") {
    block = AnthropicContentBlock::Image{required<AnthropicImageSource>(json, "source"),
                                         cacheControl()};
    return;
  }
  if (type == "tool_use") {
    // Braced initialisers run left to right, so when id and name are both missing the error is
    // about id. The payload is complete before the assignment, so a throw leaves the old block in
    // place.
    block = AnthropicContentBlock::ToolUse{
        required<std::string>(json, "id"), required<std::string>(json, "name"),
        platform::requiredAllowingNull<JSONValue>(json, "input"), cacheControl()};
    return;
  }
  if (type == "tool_result") {
    block = AnthropicContentBlock::ToolResult{required<std::string>(json, "tool_use_id"),
                                              readToolResultContent(json),
                                              optional<bool>(json, "is_error"), cacheControl()};
    return;
  }
  if (type == "document") {
    block = AnthropicContentBlock::Document{required<AnthropicDocumentSource>(json, "source"),
                                            cacheControl()};
    return;
  }
  if (type == "thinking") {
    block = AnthropicContentBlock::Reasoning{required<std::string>(json, "thinking"),
                                             required<std::string>(json, "signature")};
    return;
  }
  if (type == "redacted_thinking") {
    block = AnthropicContentBlock::RedactedReasoning{required<std::string>(json, "data")};
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown AnthropicContentBlock type: " + type)
      .within("type");
}

}  // namespace brivel::agent
