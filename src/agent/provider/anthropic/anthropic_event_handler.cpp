#include "agent/provider/anthropic/anthropic_event_handler.hpp"

#include <exception>
#include <utility>

#include "agent/ai/compute_cost.hpp"
#include "agent/ai/context_overflow_text.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/errors/server_error_message.hpp"
#include "agent/provider/anthropic/anthropic_compact_delta_reader.hpp"
#include "agent/provider/anthropic/anthropic_direct_event_reader.hpp"
#include "platform/json_decoding_error.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kDoneMarker = "[DONE]";

// The statuses the service gives the same conditions when it reports them before the reply
// starts, so a mid-stream report is retried alike.
constexpr int64_t kAnthropicOverloadedStatus = 529;
constexpr int64_t kAnthropicInternalErrorStatus = 500;

AgentError errorOfStreamEvent(const AnthropicStreamError& error, std::string_view apiKey) {
  if (error.errorType == "overloaded_error") {
    return AgentError::network(NetworkFailure::serverError(
        kAnthropicOverloadedStatus, serverErrorMessage(redactSecret(error.message, apiKey))));
  }
  if (error.errorType == "api_error") {
    return AgentError::network(NetworkFailure::serverError(
        kAnthropicInternalErrorStatus, serverErrorMessage(redactSecret(error.message, apiKey))));
  }
  if (auto overflow = contextOverflowFromErrorText(error.message)) return std::move(*overflow);
  auto text = "Anthropic stream error: " + error.errorType;
  if (auto message = serverErrorMessage(redactSecret(error.message, apiKey))) {
    text += ": " + *message;
  }
  return AgentError::providerInvalid(std::move(text));
}

// What the user reads when the model declined; the reply's own words, where it gave any, say
// why.
std::string refusalText(const AssistantMessageSnapshot& snapshot) {
  std::string explanation;
  for (const auto& block : snapshot.message().content) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) explanation += text->text;
  }
  const auto trimmed = platform::trimWhitespace(explanation);
  if (trimmed.empty()) return "The model declined to respond.";
  return "The model declined to respond: " + std::string(trimmed);
}

AnthropicStreamEvent decodeEvent(std::string_view data) {
  try {
    return decodeAnthropicStreamEvent(data);
  } catch (const platform::JsonDecodingError& error) {
    throw AgentError::streamProtocol(std::string("Anthropic SSE decode failed: ") + error.what());
  }
}

}  // namespace

AnthropicEventHandler::AnthropicEventHandler(const Model& model, std::string providerId,
                                             std::string wireModelId, AnthropicEventSink sink,
                                             std::string apiKey)
    : rates_(model.cost),
      builder_(std::string(kAnthropicMessagesApi), std::move(providerId), model.id),
      sink_(std::move(sink)),
      apiKey_(std::move(apiKey)) {
  builder_.responseModel = std::move(wireModelId);
}

void AnthropicEventHandler::start() { emit(AssistantMessageEvent::start(builder_.snapshot())); }

void AnthropicEventHandler::handle(const SSEEvent& event) {
  // Nearly every event of a long reply is a delta the shortcut reads; it goes straight on.
  if (auto delta = readCompactAnthropicDelta(event.data)) {
    applyDelta(delta->index, std::move(delta->delta));
    return;
  }
  if (event.data == kDoneMarker) return;
  // The events around the deltas, and deltas written in another member order, are small and
  // of few shapes: read without a document unless they hold something out of the way.
  if (auto direct = readAnthropicStreamEventDirectly(event.data)) {
    handleDecoded(std::move(*direct));
    return;
  }
  handleDecoded(decodeEvent(event.data));
}

void AnthropicEventHandler::finish(bool isCancelled) {
  if (isCancelled) {
    builder_.stopReason = StopReason::aborted;
    emit(AssistantMessageEvent::done(StopReason::aborted, builder_.snapshot()));
    return;
  }
  if (!sawMessageStop_) {
    // A cut-off reply is no whole answer, but what it did deliver, the usage billed so far
    // included, stays with the message.
    builder_.stopReason = StopReason::error;
    builder_.errorMessage = "Anthropic stream ended before message_stop";
    emit(AssistantMessageEvent::error(StopReason::error, builder_.snapshot()));
    return;
  }
  const auto reason = mapAnthropicStopReason(stopReason_);
  builder_.stopReason = reason;
  if (reason == StopReason::error) {
    if (stopReason_ == AnthropicStopReason::refusal) {
      builder_.errorMessage = refusalText(builder_.snapshot());
    }
    emit(AssistantMessageEvent::error(StopReason::error, builder_.snapshot()));
    return;
  }
  emit(AssistantMessageEvent::done(reason, builder_.snapshot()));
}

void AnthropicEventHandler::handleDecoded(AnthropicStreamEvent event) {
  using Decoded = AnthropicStreamEvent;
  if (auto* delta = event.getIf<Decoded::ContentBlockDelta>()) {
    // The fragment moves on into the engine event: it is most of what a long reply carries.
    applyDelta(delta->index, std::move(delta->delta));
  } else if (const auto* start = event.getIf<Decoded::ContentBlockStart>()) {
    startBlock(start->index, start->contentBlock);
  } else if (const auto* stop = event.getIf<Decoded::ContentBlockStop>()) {
    stopBlock(stop->index);
  } else if (const auto* messageStart = event.getIf<Decoded::MessageStart>()) {
    builder_.responseId = messageStart->message.id;
    if (!messageStart->message.model.empty()) builder_.responseModel = messageStart->message.model;
    if (messageStart->message.usage) mergeUsage(*messageStart->message.usage);
  } else if (const auto* messageDelta = event.getIf<Decoded::MessageDelta>()) {
    if (messageDelta->delta.stopReason) stopReason_ = messageDelta->delta.stopReason;
    if (messageDelta->usage) mergeUsage(*messageDelta->usage);
  } else if (event.getIf<Decoded::MessageStop>() != nullptr) {
    sawMessageStop_ = true;
  } else if (const auto* error = event.getIf<Decoded::Error>()) {
    throw errorOfStreamEvent(error->error, apiKey_);
  }
  // ping and events of a type this reader does not know change nothing.
}

void AnthropicEventHandler::startBlock(uint32_t index,
                                       const AnthropicStreamContentBlockStart& block) {
  using Start = AnthropicStreamContentBlockStart;
  if (const auto* text = std::get_if<Start::Text>(&block.value)) {
    // A block of its own even right after another text block: the service split them, and
    // their boundary may matter to the reader (a quote, a citation).
    builder_.content.push_back(AssistantContentBlock::text(text->text, std::nullopt));
    const auto contentIndex = builder_.content.size() - 1;
    blocks_.insert_or_assign(index, TextBlock{contentIndex});
    emit(AssistantMessageEvent::textStart(static_cast<int64_t>(contentIndex), builder_.snapshot()));
    return;
  }
  if (const auto* toolUse = std::get_if<Start::ToolUse>(&block.value)) {
    // The input arrives as JSON fragments; the start's own input is always empty.
    const auto contentIndex = builder_.startToolCall(toolUse->id, toolUse->name);
    blocks_.insert_or_assign(index, ToolUseBlock{toolUse->id, contentIndex});
    emit(AssistantMessageEvent::toolCallStart(static_cast<int64_t>(contentIndex),
                                              builder_.snapshot()));
    return;
  }
  if (const auto* thinking = std::get_if<Start::Thinking>(&block.value)) {
    // A block of its own even right after another reasoning block: each segment is signed
    // separately, and merging two would pair one text with the other's signature.
    builder_.content.push_back(AssistantContentBlock::reasoning(
        thinking->thinking,
        thinking->signature.empty() ? std::nullopt : std::optional(thinking->signature)));
    blocks_.insert_or_assign(index, ReasoningBlock{builder_.content.size() - 1});
    return;
  }
  if (const auto* redacted = std::get_if<Start::RedactedThinking>(&block.value)) {
    // The opaque data is all there is; the request side sends it back as the block's data.
    builder_.content.push_back(AssistantContentBlock::reasoning("", redacted->data, true));
    blocks_.insert_or_assign(index, OtherBlock{});
    return;
  }
  blocks_.insert_or_assign(index, OtherBlock{});
}

void AnthropicEventHandler::applyDelta(uint32_t index, AnthropicStreamDelta&& delta) {
  const auto found = blocks_.find(index);
  if (found == blocks_.end()) return;
  auto& state = found->second;

  if (auto* text = std::get_if<AnthropicStreamDelta::Text>(&delta.value)) {
    auto* textBlock = std::get_if<TextBlock>(&state);
    if (textBlock == nullptr) return;
    textBlock->contentIndex = builder_.appendTextDelta(text->text);
    emit(AssistantMessageEvent::textDelta(static_cast<int64_t>(textBlock->contentIndex),
                                          std::move(text->text), builder_.snapshot()));
    return;
  }
  if (auto* json = std::get_if<AnthropicStreamDelta::InputJson>(&delta.value)) {
    const auto* toolUse = std::get_if<ToolUseBlock>(&state);
    if (toolUse == nullptr) return;
    builder_.appendToolCallArgs(json->partialJSON, toolUse->id);
    emit(AssistantMessageEvent::toolCallDelta(static_cast<int64_t>(toolUse->contentIndex),
                                              std::move(json->partialJSON), builder_.snapshot()));
    return;
  }
  if (auto* reasoning = std::get_if<AnthropicStreamDelta::Reasoning>(&delta.value)) {
    auto* reasoningBlock = std::get_if<ReasoningBlock>(&state);
    if (reasoningBlock == nullptr) return;
    reasoningBlock->contentIndex = builder_.appendReasoningDelta(reasoning->text);
    emit(AssistantMessageEvent::reasoningDelta(static_cast<int64_t>(reasoningBlock->contentIndex),
                                               std::move(reasoning->text), builder_.snapshot()));
    return;
  }
  if (const auto* signature = std::get_if<AnthropicStreamDelta::Signature>(&delta.value)) {
    const auto* reasoningBlock = std::get_if<ReasoningBlock>(&state);
    if (reasoningBlock == nullptr || reasoningBlock->contentIndex >= builder_.content.size()) {
      return;
    }
    const auto* block =
        builder_.content.at(reasoningBlock->contentIndex).getIf<AssistantContentBlock::Reasoning>();
    if (block == nullptr) return;
    // Signatures come once, at the end of a block, so rebuilding the block here costs once.
    builder_.content.replace(
        reasoningBlock->contentIndex,
        AssistantContentBlock::reasoning(
            block->text, block->signature.value_or("") + signature->signature, block->redacted));
  }
}

void AnthropicEventHandler::stopBlock(uint32_t index) {
  const auto found = blocks_.find(index);
  if (found == blocks_.end()) return;
  const auto state = std::move(found->second);
  blocks_.erase(found);

  if (const auto* text = std::get_if<TextBlock>(&state)) {
    auto snapshot = builder_.snapshot();
    std::string content(snapshot.textAt(text->contentIndex));
    emit(AssistantMessageEvent::textEnd(static_cast<int64_t>(text->contentIndex),
                                        std::move(content), std::move(snapshot)));
    return;
  }
  if (const auto* toolUse = std::get_if<ToolUseBlock>(&state)) {
    auto finished = builder_.finalizeToolCall(toolUse->id);
    if (!finished) return;
    // Arguments that do not decode were cut off (the reply hit its token limit inside them):
    // the call is not announced as finished, so the run loop does not run it as if whole.
    if (finished->second.arguments.isNull()) return;
    emit(AssistantMessageEvent::toolCallEnd(static_cast<int64_t>(finished->first),
                                            std::move(finished->second), builder_.snapshot()));
  }
}

void AnthropicEventHandler::mergeUsage(const AnthropicUsage& report) {
  usage_ = usage_.mergedWith(report);
  const int64_t uncachedInput = usage_.input();
  const int64_t cacheRead = usage_.cacheRead();
  const int64_t cacheWrite = usage_.cacheCreation();
  Usage usage;
  // The message's input is the whole prompt, cached or not; the price of each token is that of
  // its own kind, so cached tokens are not also billed at the full input rate.
  usage.input = uncachedInput + cacheRead + cacheWrite;
  usage.output = usage_.output();
  usage.cacheRead = cacheRead;
  usage.cacheWrite = cacheWrite;
  usage.totalTokens = usage.input + usage.output;
  usage.cost = computeCost(uncachedInput, usage.output, cacheRead, cacheWrite, rates_);
  builder_.usage = usage;
}

void AnthropicEventHandler::emit(AssistantMessageEvent event) { sink_(std::move(event)); }

}  // namespace brivel::agent
