/*
 * Appends a session entry to a string as JSON, going from the entry to its message and on to the
 * message's blocks. Each object has its own writer, and object.key() gives the string on which the
 * member's value is continued. Where a level meets a kind it has no direct form for, only that
 * part goes through platform::encode and appendDocument. Members are written in the byte order of
 * their names, as the document sorts them, so a new member must go in at its sorted place.
 */
#include "agent/session/direct_session_entry_encoding.hpp"

#include <string_view>

#include "agent/messages/json_value_writing.hpp"
#include "agent/messages/stop_reason.hpp"
#include "agent/session/direct_usage_encoding.hpp"
#include "agent/session/json_object_writer.hpp"

namespace brivel::agent {
namespace {

using history_coding::appendArray;
using history_coding::appendDocument;
using ObjectWriter = history_coding::JsonObjectWriter;

void appendReplyBlock(std::string& out, const AssistantContentBlock& block) {
  if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
    ObjectWriter object(out);
    object.text("text", text->text);
    // An absent signature leaves the member out. A null in its place would make the direct reader
    // give up on the line.
    if (text->signature) object.text("textSignature", *text->signature);
    object.text("type", "text");
    return;
  }
  if (const auto* call = block.getIf<AgentToolCallBlock>()) {
    ObjectWriter object(out);
    // The solidus is escaped here as in details and diagnostics; the choice must match the
    // document's for the bytes to be the same.
    appendJSONValue(object.key("arguments"), call->arguments, platform::JsonSolidus::escaped);
    object.text("id", call->id);
    object.text("name", call->name);
    if (call->thoughtSignature) object.text("thoughtSignature", *call->thoughtSignature);
    object.text("type", "toolCall");
    return;
  }
  appendDocument(out, platform::encode(block));
}

// A block that is not text takes the document's way alone, while the tool result around it is
// still written directly.
void appendContentBlock(std::string& out, const ContentBlock& block) {
  const auto* text = block.getIf<ContentBlock::Text>();
  if (text == nullptr) {
    appendDocument(out, platform::encode(block));
    return;
  }
  ObjectWriter object(out);
  object.text("text", text->text);
  object.text("type", "text");
}

// The order is easy to break among like names: "responseId" comes before "responseModel", and
// "timestamp" before "turnId".
void appendReply(std::string& out, const AssistantMessage& message) {
  ObjectWriter object(out);
  object.text("api", message.api);
  appendArray(object.key("content"), message.content, appendReplyBlock);
  // The direct reader does not know this member, so a reply stored with it, even as an empty list,
  // is read back by the full reader.
  if (message.diagnostics) {
    appendArray(object.key("diagnostics"), *message.diagnostics,
                [](std::string& text, const JSONValue& value) {
                  appendJSONValue(text, value, platform::JsonSolidus::escaped);
                });
  }
  if (message.errorMessage) object.text("errorMessage", *message.errorMessage);
  object.text("model", message.model);
  object.text("provider", message.provider);
  if (message.responseId) object.text("responseId", *message.responseId);
  if (message.responseModel) object.text("responseModel", *message.responseModel);
  object.text("role", "assistant");
  object.text("stopReason", toString(message.stopReason));
  object.integer("timestamp", message.timestamp);
  if (message.turnId) object.text("turnId", *message.turnId);
  appendUsageDirectly(object.key("usage"), message.usage);
}

void appendToolResult(std::string& out, const ToolResultMessage& message) {
  ObjectWriter object(out);
  appendArray(object.key("content"), message.content, appendContentBlock);
  if (message.details) {
    appendJSONValue(object.key("details"), *message.details, platform::JsonSolidus::escaped);
  }
  // Written even when false, although the reader would take a missing member as false.
  object.boolean("isError", message.isError);
  object.text("role", "toolResult");
  object.integer("timestamp", message.timestamp);
  object.text("toolCallId", message.toolCallId);
  object.text("toolName", message.toolName);
}

void appendMessage(std::string& out, const AgentMessage& message) {
  if (const auto* reply = message.getIf<AssistantMessage>()) {
    appendReply(out, *reply);
  } else if (const auto* result = message.getIf<ToolResultMessage>()) {
    appendToolResult(out, *result);
  } else {
    appendDocument(out, platform::encode(message));
  }
}

}  // namespace

void appendSessionEntryDirectly(std::string& out, const SessionEntry& entry) {
  const auto* stored = entry.getIf<MessageEntry>();
  if (stored == nullptr) {
    appendDocument(out, platform::encode(entry));
    return;
  }
  ObjectWriter object(out);
  object.text("id", stored->id);
  appendMessage(object.key("message"), stored->message);
  if (stored->parentId) object.text("parentId", *stored->parentId);
  // The entry's time goes out as a date, while the message inside keeps its own as an integer.
  history_coding::appendDate(object.key("timestamp"), stored->timestamp);
  object.text("type", entry.wireType());
}

}  // namespace brivel::agent
