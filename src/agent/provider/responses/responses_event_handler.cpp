/*
 * Folds the events of one streamed reply into a message under construction and passes progress to
 * a sink, each event with a snapshot of the message so far. Call start() first, handle() for each
 * server event in order, then finish() once. Text and reasoning are forwarded as they arrive,
 * while tool call pieces wait in pendingCalls_ until their item is done. The completion event
 * leaves its status for finish() to turn into the outcome. Failures carried by an error event, or
 * by a failed completion with a known code, are thrown out of handle() instead of going to the
 * sink.
 */
#include "agent/provider/responses/responses_event_handler.hpp"

#include <algorithm>
#include <utility>

#include "agent/ai/compute_cost.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/ai/tool_call_arguments.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/errors/server_error_message.hpp"
#include "agent/provider/responses/responses_error_mapping.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Raw = RawResponsesSSE;

// The empty text, malformed or cut-off JSON alike give the empty object.
JSONValue responsesArgumentsFrom(const std::string& text) {
  return decodeToolCallArguments(text).value_or(JSONValue(JSONValue::Object{}));
}

// "completed" covers replies with and without tool calls, so the flag tells them apart. An unknown
// status reads as a plain stop.
StopReason responsesStopReasonFor(const std::string& status, bool sawFunctionCall) {
  if (status == "completed") return sawFunctionCall ? StopReason::toolUse : StopReason::stop;
  if (status == "incomplete") return StopReason::length;
  if (status == "failed") return StopReason::error;
  if (status == "cancelled") return StopReason::aborted;
  return StopReason::stop;
}

}  // namespace

ResponsesEventHandler::ResponsesEventHandler(const Model& model, std::string apiId,
                                             std::string providerId, bool costReportedByServer,
                                             ResponsesEventSink sink, std::string authToken)
    : rates_(model.cost),
      costReportedByServer_(costReportedByServer),
      builder_(std::move(apiId), std::move(providerId), model.id),
      sink_(std::move(sink)),
      authToken_(std::move(authToken)) {}

void ResponsesEventHandler::start() { emit(AssistantMessageEvent::start(builder_.snapshot())); }

void ResponsesEventHandler::handle(const SSEEvent& event) {
  auto decoded = decodeRawResponsesSSE(event.data);
  if (!decoded) return;

  if (auto* text = decoded->getIf<Raw::TextDelta>()) {
    // The builder takes the delta before it is moved into the event, so the snapshot already
    // contains it.
    const auto index = builder_.appendTextDelta(text->delta);
    emit(AssistantMessageEvent::textDelta(static_cast<int64_t>(index), std::move(text->delta),
                                          builder_.snapshot()));
  } else if (auto* reasoning = decoded->getIf<Raw::ReasoningDelta>()) {
    // The block of a finished item is not extended: the next item's reasoning is its own.
    if (isLastBlockSignedReasoning()) {
      builder_.content.push_back(AssistantContentBlock::reasoning("", std::nullopt));
    }
    const auto index = builder_.appendReasoningDelta(reasoning->delta);
    emit(AssistantMessageEvent::reasoningDelta(static_cast<int64_t>(index),
                                               std::move(reasoning->delta), builder_.snapshot()));
  } else if (auto* delta = decoded->getIf<Raw::FunctionCallArgsDelta>()) {
    // Without an item id the piece cannot be matched to a call, so it is dropped; the finished
    // item may still bring the full arguments.
    if (!delta->itemId || delta->itemId->empty()) return;
    auto& pending = pendingCalls_[*delta->itemId];
    // Checks the joined size before the buffer grows, as the number of deltas is up to the server.
    requireToolCallArgumentsRoom(pending.argsJSON.size(), delta->delta.size());
    pending.argsJSON += delta->delta;
  } else if (auto* done = decoded->getIf<Raw::FunctionCallArgsDone>()) {
    if (!done->itemId || done->itemId->empty()) return;
    auto& pending = pendingCalls_[*done->itemId];
    // The complete text replaces the collected deltas; appending it would double the arguments.
    pending.argsJSON = std::move(done->arguments);
    if (done->name) pending.name = std::move(*done->name);
  } else if (auto* added = decoded->getIf<Raw::FunctionCallItemAdded>()) {
    // The item id is preferred because argument events are matched by it alone; the call id serves
    // only when the item has none.
    const auto key = added->itemId.value_or(added->callId.value_or(""));
    if (key.empty()) return;
    // Replaces the whole entry, so an id that is added again starts over with empty arguments.
    pendingCalls_.insert_or_assign(
        key, PendingFC{added->itemId, added->callId.value_or(""), added->name.value_or(""), ""});
  } else if (const auto* item = decoded->getIf<Raw::OutputItemDone>()) {
    if (item->itemType == "function_call") completeFunctionCall(*item);
  } else if (const auto* reasoningItem = decoded->getIf<Raw::ReasoningItemDone>()) {
    keepReasoningItem(reasoningItem->item);
  } else if (auto* created = decoded->getIf<Raw::ResponseCreated>()) {
    builder_.responseId = std::move(created->id);
    if (created->model && !created->model->empty()) builder_.responseModel = created->model;
  } else if (auto* completed = decoded->getIf<Raw::ResponseCompleted>()) {
    recordCompletion(*completed);
  } else if (const auto* error = decoded->getIf<Raw::Error>()) {
    // Redacted before the mapping, so both the typed error and the fallback are built from the
    // redacted text.
    const auto message = redactSecret(error->message.value_or(""), authToken_);
    if (auto typed = responsesErrorForCode(error->code, message)) throw *typed;
    throw AgentError::providerInvalid(
        serverErrorMessage(message).value_or("Responses stream error"));
  }
}

// True only while the signed block is still the last one: index 2 with three blocks gives true,
// and a fourth block makes it false.
bool ResponsesEventHandler::isLastBlockSignedReasoning() const {
  return signedReasoningIndex_ && *signedReasoningIndex_ + 1 == builder_.content.size();
}

void ResponsesEventHandler::keepReasoningItem(const JSONValue& item) {
  using Reasoning = AssistantContentBlock::Reasoning;
  // The whole item is kept as JSON text in the block's signature, so the block carries what a
  // later request has to give back.
  auto signature = platform::dumpJson(platform::encode(item));
  const auto count = builder_.content.size();
  // The summary streamed just before belongs to this item; without one the item gets a block
  // of its own.
  if (count > 0 && builder_.content.holds<Reasoning>(count - 1) && !isLastBlockSignedReasoning()) {
    const auto& block = *builder_.content.at(count - 1).getIf<Reasoning>();
    builder_.content.replace(
        count - 1, AssistantContentBlock::reasoning(block.text, std::move(signature), block.redacted));
  } else {
    builder_.content.push_back(AssistantContentBlock::reasoning("", std::move(signature)));
  }
  // Both branches leave the signed block last, so this index holds for either. Nothing is emitted
  // here; the signature shows up in the next snapshot.
  signedReasoningIndex_ = builder_.content.size() - 1;
}

void ResponsesEventHandler::completeFunctionCall(const RawResponsesSSE::OutputItemDone& item) {
  sawFunctionCall_ = true;
  const auto key = item.itemId.value_or(item.callId.value_or(""));
  std::optional<PendingFC> prior;
  // Taking the entry out marks the call as finished: whatever remains in pendingCalls_ at the end
  // counts as cut off.
  if (const auto found = pendingCalls_.find(key); found != pendingCalls_.end()) {
    prior = std::move(found->second);
    pendingCalls_.erase(found);
  }
  AgentToolCallBlock block;
  // For id, name and arguments alike, the finished item's own value wins over what was collected
  // earlier. With neither, the id falls back to the key, the name to empty and the arguments to
  // {}.
  block.id = item.callId ? *item.callId : (prior ? prior->callId : key);
  block.name = item.name ? *item.name : (prior ? prior->name : "");
  block.arguments = responsesArgumentsFrom(
      item.arguments ? *item.arguments : (prior ? prior->argsJSON : std::string("{}")));
  // Read before the push, when the size equals the position the new block will get.
  const auto index = static_cast<int64_t>(builder_.content.size());
  builder_.content.push_back(AssistantContentBlock::toolCall(block));
  // Start and end follow each other directly because the block is added only once its arguments
  // are complete.
  emit(AssistantMessageEvent::toolCallStart(index, builder_.snapshot()));
  emit(AssistantMessageEvent::toolCallEnd(index, std::move(block), builder_.snapshot()));
}

void ResponsesEventHandler::recordCompletion(RawResponsesSSE::ResponseCompleted& completed) {
  sawCompletion_ = true;
  // An absent or empty value must not wipe out what the created event already set.
  if (completed.id && !completed.id->empty()) builder_.responseId = completed.id;
  if (completed.model && !completed.model->empty()) builder_.responseModel = completed.model;
  finalStatus_ = completed.status.value_or("completed");

  if (completed.usage) {
    const auto& raw = *completed.usage;
    const int64_t cached =
        raw.inputTokensDetails ? int64_t{raw.inputTokensDetails->cachedTokens} : 0;
    Usage usage;
    // The input is the whole prompt, cached tokens included, as for every provider; each
    // token is priced at the rate of its kind, so cached ones are not billed twice.
    usage.input = raw.inputTokens;
    usage.output = raw.outputTokens;
    usage.cacheRead = cached;
    usage.cacheWrite = 0;
    // Computed from the two counts; the total the server sent is not used.
    usage.totalTokens = usage.input + usage.output;
    // A cost on the completion event itself takes precedence over one inside the usage object.
    const auto reportedCost = completed.cost ? completed.cost : raw.cost;
    if (costReportedByServer_ && reportedCost) {
      usage.cost = Usage::Cost{0.0, 0.0, 0.0, 0.0, *reportedCost};
    } else {
      // With 1000 input tokens of which 800 are cached, 200 are passed as uncached input and 800
      // as cached. The maximum with 0 prevents a negative count if the server reports more cached
      // tokens than input.
      usage.cost =
          computeCost(std::max<int64_t>(usage.input - cached, 0), usage.output, cached, 0, rates_);
    }
    builder_.usage = usage;
  }

  // Checked after the usage is stored, so the builder has the tokens of a failed reply too.
  if (finalStatus_ != "failed") return;
  const auto message = redactSecret(completed.errorMessage.value_or(""), authToken_);
  if (auto typed = responsesErrorForCode(completed.errorCode, message)) throw *typed;
  // A failure without a known code does not throw; the text waits in the builder until finish()
  // emits the error event.
  builder_.errorMessage = serverErrorMessage(message).value_or("Responses reply failed");
}

std::string ResponsesEventHandler::cutOffCallNames() const {
  std::string names;
  for (const auto& entry : pendingCalls_) {
    const auto& pending = entry.second;
    // Added message and reasoning items are registered too; only calls have a name or id.
    if (pending.name.empty() && pending.callId.empty() && pending.argsJSON.empty()) continue;
    if (!names.empty()) names += ", ";
    names += pending.name.empty() ? pending.callId : pending.name;
  }
  return names;
}

void ResponsesEventHandler::finish(bool isCancelled) {
  // Comes first because a cancelled stream usually has no completion event and would otherwise be
  // reported as an error.
  if (isCancelled) {
    builder_.stopReason = StopReason::aborted;
    emit(AssistantMessageEvent::done(StopReason::aborted, builder_.snapshot()));
    return;
  }
  const auto cutOff = cutOffCallNames();
  const auto reason = responsesStopReasonFor(finalStatus_, sawFunctionCall_);
  // Only outcomes that claim a whole answer are overruled. With one call still pending,
  // "completed" becomes an error, while "incomplete" stays a length stop.
  const bool isCallCutOff =
      !cutOff.empty() && (reason == StopReason::toolUse || reason == StopReason::stop);
  if (!sawCompletion_ || isCallCutOff) {
    // A cut-off reply is no whole answer, and a call that never completed cannot run; what did
    // arrive stays with the message.
    builder_.stopReason = StopReason::error;
    builder_.errorMessage = sawCompletion_ ? "Responses reply completed with unfinished tool calls"
                                           : "Responses stream ended before response.completed";
    // The dereference is valid because the message was assigned just above.
    if (!cutOff.empty()) *builder_.errorMessage += " (cut off: " + cutOff + ")";
    emit(AssistantMessageEvent::error(StopReason::error, builder_.snapshot()));
    return;
  }
  builder_.stopReason = reason;
  // The snapshot carries the message that recordCompletion() stored. A "cancelled" status is no
  // error here and goes out as done with reason aborted.
  if (reason == StopReason::error) {
    emit(AssistantMessageEvent::error(StopReason::error, builder_.snapshot()));
    return;
  }
  emit(AssistantMessageEvent::done(reason, builder_.snapshot()));
}

void ResponsesEventHandler::emit(AssistantMessageEvent event) { sink_(std::move(event)); }

}  // namespace brivel::agent
