/*
 * Writes one event entry as a JSON line by appending to a caller's string, member by member. The
 * entry point writes the envelope and passes the event to a dispatcher, which tries five payload
 * types in turn and otherwise encodes the whole event through a document. Nested object writers
 * share the one output string, so their scopes decide where each object closes. Members are
 * written in alphabetical order; moving one changes the stored bytes.
 */
#include "agent/harness/direct_event_entry_encoding.hpp"

#include <string_view>

#include "agent/io/events/credential_header_redaction.hpp"
#include "agent/io/events/llm_run_purpose.hpp"
#include "agent/messages/json_value_writing.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "agent/session/direct_usage_encoding.hpp"
#include "agent/session/json_object_writer.hpp"

namespace brivel::agent {
namespace {

using history_coding::appendDocument;
using ObjectWriter = history_coding::JsonObjectWriter;

// Text holding hi becomes {"text":{"_0":"hi"}}. The check comes before anything is written, so the
// fallback can append the complete value itself.
void appendContent(std::string& out, const AgentContent& content) {
  const auto* text = content.textIf();
  if (text == nullptr) {
    appendDocument(out, platform::encode(content));
    return;
  }
  ObjectWriter wrapper(out);
  // Declared after the wrapper and so destroyed before it: the inner object closes first.
  ObjectWriter payload(wrapper.key("text"));
  payload.text("_0", *text);
}

// A success becomes {"success":{"content":[...]}}, with each element going through appendContent,
// so one non-text element uses a document while its neighbours are still written directly.
void appendToolResult(std::string& out, const ToolCallResult& result) {
  const auto* contents = result.contentIf();
  if (contents == nullptr) {
    appendDocument(out, platform::encode(result));
    return;
  }
  ObjectWriter wrapper(out);
  ObjectWriter payload(wrapper.key("success"));
  history_coding::appendArray(payload.key("content"), *contents, appendContent);
}

void appendPayload(std::string& out, const ContentCompleted& value) {
  ObjectWriter object(out);
  object.text("blockId", value.blockId.rawValue);
  appendContent(object.key("content"), value.content);
  object.text("llmCallId", value.llmCallId.rawValue);
  object.text("turnId", value.turnId.rawValue);
}

void appendPayload(std::string& out, const ToolCallCompleted& value) {
  ObjectWriter object(out);
  // The solidus mode is part of the stored form: it settles how a slash inside an argument, as in
  // a/b, is spelled.
  appendJSONValue(object.key("arguments"), value.arguments, platform::JsonSolidus::escaped);
  object.text("callId", value.callId.rawValue);
  object.text("llmCallId", value.llmCallId.rawValue);
  object.text("name", value.name);
  object.text("turnId", value.turnId.rawValue);
}

// Every model call stores its model and usage: written without a document or a copy.
void appendModel(std::string& out, const Model& model) {
  ObjectWriter object(out);
  object.text("api", model.api);
  object.text("baseUrl", model.baseUrl);
  object.integer("contextWindow", model.contextWindow);
  {
    // The braces end this writer before the next member of the model is written; without them that
    // member would land inside the open cost object.
    ObjectWriter cost(object.key("cost"));
    cost.real("cacheRead", model.cost.cacheRead);
    cost.real("cacheWrite", model.cost.cacheWrite);
    cost.real("input", model.cost.input);
    cost.real("output", model.cost.output);
  }
  object.boolean("costReportedByServer", model.costReportedByServer);
  // Absent headers leave the member out, while a present but empty map still writes an object.
  if (model.headers) {
    ObjectWriter headers(object.key("headers"));
    for (const auto& [name, value] : *model.headers) {
      // A credential header keeps its name and only its value is replaced, so the stored line
      // still shows that the header was set.
      headers.text(name, isCredentialHeaderName(name) ? kRedactedHeaderValue : value);
    }
  }
  object.text("id", model.id);
  history_coding::appendArray(object.key("input"), model.input, history_coding::appendString);
  object.integer("maxTokens", model.maxTokens);
  object.text("name", model.name);
  if (model.promptCaching) object.text("promptCaching", *model.promptCaching);
  object.text("provider", model.provider);
  object.boolean("reasoning", model.reasoning);
}

void appendPayload(std::string& out, const LLMCallCompleted& value) {
  ObjectWriter object(out);
  object.text("id", value.id.rawValue);
  appendModel(object.key("model"), value.model);
  // Absent optionals are omitted, not written as null, which the direct reader declines.
  if (value.providerResponseId) object.text("providerResponseId", *value.providerResponseId);
  object.text("purpose", toString(value.purpose));
  if (value.usage) appendUsageDirectly(object.key("usage"), *value.usage);
}

void appendPayload(std::string& out, const ToolCallExecutionCompleted& value) {
  ObjectWriter object(out);
  object.text("callId", value.callId.rawValue);
  appendToolResult(object.key("result"), value.result);
}

void appendPayload(std::string& out, const TurnEnded& value) {
  ObjectWriter object(out);
  object.encoded("reason", value.reason);
  object.text("turnId", value.turnId.rawValue);
}

// The case-keyed form of a payload: {"<case>":{"_0":<payload>}}.
template <class Payload>
bool appendEventOf(std::string& out, const AgentEvent& event) {
  // A mismatch returns before touching the output, which lets the dispatcher try the next type on
  // the same string.
  const auto* payload = event.getIf<Payload>();
  if (payload == nullptr) return false;
  ObjectWriter wrapper(out);
  ObjectWriter labelled(wrapper.key(toString(event.which())));
  appendPayload(labelled.key("_0"), *payload);
  return true;
}

void appendEvent(std::string& out, const AgentEvent& event) {
  // The first match stops the chain. A type added here also needs its own appendPayload overload.
  if (appendEventOf<ContentCompleted>(out, event) || appendEventOf<ToolCallCompleted>(out, event) ||
      appendEventOf<LLMCallCompleted>(out, event) ||
      appendEventOf<ToolCallExecutionCompleted>(out, event) ||
      appendEventOf<TurnEnded>(out, event)) {
    return;
  }
  appendDocument(out, platform::encode(event));
}

}  // namespace

void appendEventEntryDirectly(std::string& out, const AgentEventEntry& entry) {
  ObjectWriter line(out);
  // The event goes first because readEntryLineLinks expects the line to open with it and searches
  // backwards for the id that follows its closing brace.
  appendEvent(line.key("event"), entry.event);
  line.text("id", entry.id.rawValue);
  // That reader takes the parent, segment, session and timestamp in exactly this order, and
  // accepts a missing parent or segment.
  if (entry.parentId) line.text("parentId", entry.parentId->rawValue);
  if (entry.segmentId) line.text("segmentId", entry.segmentId->rawValue);
  line.text("sessionId", entry.sessionId.rawValue);
  history_coding::appendDate(line.key("timestamp"), entry.timestamp);
  // Must stay last: the link reader rejects a line that does not end with this member.
  line.text("type", "entry");
}

}  // namespace brivel::agent
