/*
 * Decodes the data of one server-sent event of a Responses stream into a typed event, keeping no
 * state between events. decodeRawResponsesSSE parses the text and requires an object, then
 * decodeEvent picks a decoder by "type". Strictness varies on purpose of the event: a text delta
 * without its "delta" is an error, while an unknown type or an unreadable "response" or "item"
 * gives Ignored.
 */
#include "agent/provider/responses/raw_responses_sse.hpp"

#include <exception>

#include "agent/errors/agent_error.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using ResponsesEvent = RawResponsesSSE;

constexpr std::string_view kResponsesDoneMarker = "[DONE]";

// A lenient string: anything but a string gives none. Used inside envelopes and error
// reports, whose other members must not decide whether the event is read.
std::optional<std::string> responsesLenientString(const Json& object, std::string_view key) {
  // Callers pass an "error" member in whatever type it arrived, null included, so the object test
  // has to come before the lookup.
  if (!object.is_object()) return std::nullopt;
  const auto* member = platform::findMember(object, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// A type of its own, caught within the decoders here, so that an unreadable envelope gives no
// event content instead of the JsonDecodingError that decodeRawResponsesSSE turns into a stream
// failure.
struct ResponsesEnvelopeUnreadable {};

// An envelope member: absent or null gives none, another type makes the envelope unreadable.
std::optional<std::string> responsesEnvelopeString(const Json& object, std::string_view key) {
  const auto* member = platform::findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  if (!member->is_string()) throw ResponsesEnvelopeUnreadable{};
  return member->get<std::string>();
}

// The result points into `event` and is valid only as long as that lives. Null stands for a
// missing member as well as for one that is not an object.
const Json* responsesEnvelope(const Json& event, std::string_view key) {
  const auto* member = platform::findMember(event, key);
  if (member == nullptr || !member->is_object()) return nullptr;
  return member;
}

// A response without "id" or "model" still counts as created, with those left empty; a wrong type,
// such as "id": 5, makes the whole event Ignored.
ResponsesEvent decodeResponseCreated(const Json& event) {
  const auto* response = responsesEnvelope(event, "response");
  if (response == nullptr) return ResponsesEvent(ResponsesEvent::Ignored{});
  try {
    return ResponsesEvent(ResponsesEvent::ResponseCreated{
        responsesEnvelopeString(*response, "id"), responsesEnvelopeString(*response, "model")});
  } catch (const ResponsesEnvelopeUnreadable&) {
    return ResponsesEvent(ResponsesEvent::Ignored{});
  }
}

// Shared by the completed, incomplete and failed events. `defaultStatus` fills in only when the
// response names no status: "response.incomplete" without one gives "incomplete", but a "status"
// of "failed" inside it stays "failed". The completed event passes no default, so its status may
// stay empty.
ResponsesEvent decodeResponseCompleted(const Json& event,
                                       std::optional<std::string> defaultStatus) {
  const auto* response = responsesEnvelope(event, "response");
  if (response == nullptr) return ResponsesEvent(ResponsesEvent::Ignored{});
  try {
    ResponsesEvent::ResponseCompleted completed;
    completed.id = responsesEnvelopeString(*response, "id");
    completed.model = responsesEnvelopeString(*response, "model");
    completed.status = responsesEnvelopeString(*response, "status");
    if (!completed.status) completed.status = std::move(defaultStatus);
    completed.usage = platform::optional<RawUsage>(*response, "usage");
    if (completed.usage) completed.cost = completed.usage->cost;
    // A null "error" passes this test too, but the lenient reader then gives neither code nor
    // message.
    if (const auto* error = platform::findMember(*response, "error")) {
      completed.errorCode = responsesLenientString(*error, "code");
      completed.errorMessage = responsesLenientString(*error, "message");
    }
    return ResponsesEvent(std::move(completed));
  } catch (const ResponsesEnvelopeUnreadable&) {
    return ResponsesEvent(ResponsesEvent::Ignored{});
  } catch (const JsonDecodingError&) {  // a usage object that breaks its rules
    return ResponsesEvent(ResponsesEvent::Ignored{});
  }
}

// The members that the output item events read. Each is optional because which ones are there
// depends on the kind of item.
struct ResponsesRawItem {
  std::optional<std::string> type;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> arguments;
  std::optional<std::string> callId;
};

// One member of the wrong type discards the whole item: "arguments" given as an object yields none
// even when the other members are readable. A null member merely reads as absent.
std::optional<ResponsesRawItem> decodeResponsesRawItem(const Json& event) {
  const auto* item = responsesEnvelope(event, "item");
  if (item == nullptr) return std::nullopt;
  try {
    return ResponsesRawItem{
        responsesEnvelopeString(*item, "type"), responsesEnvelopeString(*item, "id"),
        responsesEnvelopeString(*item, "name"), responsesEnvelopeString(*item, "arguments"),
        responsesEnvelopeString(*item, "call_id")};
  } catch (const ResponsesEnvelopeUnreadable&) {
    return std::nullopt;
  }
}

// Without its encrypted content a reasoning item cannot be given back: requests are not
// stored, so the service could not look it up by id. A summary that cannot be read is given
// back empty; the service requires the member, not its text.
ResponsesEvent decodeReasoningItemDone(const Json& item) {
  auto id = responsesLenientString(item, "id");
  auto encrypted = responsesLenientString(item, "encrypted_content");
  if (!id || !encrypted) return ResponsesEvent(ResponsesEvent::Ignored{});
  // The empty array stays in place if decoding throws, because the assignment happens only after
  // decode has returned.
  JSONValue summary{JSONValue::Array{}};
  if (const auto* member = platform::findMember(item, "summary");
      member != nullptr && member->is_array()) {
    try {
      summary = platform::decode<JSONValue>(*member);
    } catch (const JsonDecodingError&) {  // a number JSONValue cannot hold
    }
  }
  // Rebuilt from these four members instead of copying the item, so anything else the service put
  // in it is not sent back.
  return ResponsesEvent(ResponsesEvent::ReasoningItemDone{
      JSONValue::object({{"type", "reasoning"},
                         {"id", std::move(*id)},
                         {"summary", std::move(summary)},
                         {"encrypted_content", std::move(*encrypted)}})});
}

// The documented shape puts "code" and "message" at the top level; some routes nest them in
// an "error" object, and older ones give "error" as the text itself.
ResponsesEvent decodeStreamError(const Json& event) {
  // The nested report is read first, and the top level fills only what it left empty. For example,
  // {"type":"error","error":{"type":"overloaded"},"message":"busy"} gives the code "overloaded"
  // and the message "busy". The top-level "type" is not used as a code, since it only says that
  // this is an error event.
  ResponsesEvent::Error error;
  const auto* nested = platform::findMember(event, "error");
  if (nested != nullptr && nested->is_string()) error.message = nested->get<std::string>();
  if (nested != nullptr && nested->is_object()) {
    error.message = responsesLenientString(*nested, "message");
    error.code = responsesLenientString(*nested, "code");
    if (!error.code) error.code = responsesLenientString(*nested, "type");
  }
  if (!error.message) error.message = responsesLenientString(event, "message");
  if (!error.code) error.code = responsesLenientString(event, "code");
  return ResponsesEvent(std::move(error));
}

ResponsesEvent decodeEvent(const Json& event) {
  using platform::optional;
  using platform::required;
  const auto type = required<std::string>(event, "type");
  if (type == "response.output_text.delta") {
    return ResponsesEvent(ResponsesEvent::TextDelta{required<std::string>(event, "delta")});
  }
  // Full reasoning text and reasoning summaries become the same kind of event, so a consumer
  // cannot tell them apart.
  if (type == "response.reasoning_text.delta" || type == "response.reasoning_summary_text.delta") {
    return ResponsesEvent(ResponsesEvent::ReasoningDelta{required<std::string>(event, "delta")});
  }
  if (type == "response.function_call_arguments.delta") {
    return ResponsesEvent(ResponsesEvent::FunctionCallArgsDelta{
        required<std::string>(event, "delta"), optional<std::string>(event, "item_id")});
  }
  if (type == "response.function_call_arguments.done") {
    return ResponsesEvent(ResponsesEvent::FunctionCallArgsDone{
        required<std::string>(event, "arguments"), optional<std::string>(event, "item_id"),
        optional<std::string>(event, "name")});
  }
  if (type == "response.created") return decodeResponseCreated(event);
  if (type == "response.output_item.added") {
    auto item = decodeResponsesRawItem(event);
    if (!item) return ResponsesEvent(ResponsesEvent::Ignored{});
    // The item's type is neither tested nor passed on here, so another readable item gives this
    // event too, with the call id and name empty if it has none.
    return ResponsesEvent(ResponsesEvent::FunctionCallItemAdded{
        std::move(item->id), std::move(item->callId), std::move(item->name)});
  }
  if (type == "response.output_item.done") {
    const auto* rawItem = responsesEnvelope(event, "item");
    // Reasoning items must branch off before decodeResponsesRawItem, which does not keep the
    // encrypted content they need to be given back.
    if (rawItem != nullptr && responsesLenientString(*rawItem, "type") == "reasoning") {
      return decodeReasoningItemDone(*rawItem);
    }
    auto item = decodeResponsesRawItem(event);
    if (!item) return ResponsesEvent(ResponsesEvent::Ignored{});
    // An item without a "type" is still reported, with an empty type text.
    return ResponsesEvent(ResponsesEvent::OutputItemDone{
        item->type.value_or(""), std::move(item->id), std::move(item->callId),
        std::move(item->name), std::move(item->arguments)});
  }
  if (type == "response.completed") return decodeResponseCompleted(event, std::nullopt);
  if (type == "response.incomplete") return decodeResponseCompleted(event, "incomplete");
  if (type == "response.failed") return decodeResponseCompleted(event, "failed");
  if (type == "error") return decodeStreamError(event);
  return ResponsesEvent(ResponsesEvent::Ignored{});
}

}  // namespace

std::optional<RawResponsesSSE> decodeRawResponsesSSE(std::string_view data) {
  // The marker is not JSON, so it has to be tested before parsing. The match is exact, and none
  // tells the caller that this was the marker and not an event.
  if (data == kResponsesDoneMarker) return std::nullopt;
  try {
    const auto event = platform::parseJsonReplacingLoneSurrogates(data);
    // Valid JSON need not be an object; a bare 5 or [] is turned away here, before decodeEvent
    // looks up members.
    platform::requireObject(event);
    return decodeEvent(event);
  } catch (const JsonDecodingError& error) {
    // Parse errors and missing required members leave as one kind of error, with the decoder's own
    // text kept after the prefix.
    throw AgentError::streamProtocol(std::string("Responses SSE decode failed: ") + error.what());
  }
}

}  // namespace brivel::agent
