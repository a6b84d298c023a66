#include "agent/provider/gemini/gemini_reply_handler.hpp"

#include <algorithm>
#include <utility>

#include "agent/ai/compute_cost.hpp"
#include "agent/provider/gemini/gemini_stop_reason.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr std::size_t kGeminiCallTagLength = 12;
constexpr int64_t kGeminiDefaultErrorStatus = 500;

// Twelve hex digits of a fresh UUID: 48 random bits, so the ids of a session's replies never
// meet, while an id stays short enough for any provider a session may switch to.
std::string geminiCallTag() {
  std::string tag;
  for (const char digit : platform::newUuidV4()) {
    if (digit == '-') continue;
    tag += digit;
    if (tag.size() == kGeminiCallTagLength) break;
  }
  return tag;
}

// A failure the service reports inside the body means what the same status would have meant
// before the reply began. A service may quote the key it rejected; the text is shown and kept.
AgentError geminiErrorOfStatus(const GeminiStatus& status, std::string_view credential) {
  const auto code = status.code.value_or(kGeminiDefaultErrorStatus);
  const bool isHttpError = code >= 400 && code <= 599;
  const auto& text = status.message.empty() ? status.status : status.message;
  return agentErrorFromHTTP(isHttpError ? code : kGeminiDefaultErrorStatus,
                            redactSecret(text, credential), {});
}

std::optional<GenerateContentResponse> geminiTryDecode(const Json& json) {
  try {
    return platform::decode<GenerateContentResponse>(json);
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

GeminiReplyHandler::GeminiReplyHandler(GeminiService service, const Model& model,
                                       std::string providerId, const std::string& wireModelId,
                                       GeminiEventSink sink, std::string credential)
    : service_(service),
      rates_(model.cost),
      builder_(std::string(kGeminiGenerateContentApi), std::move(providerId), model.id),
      sink_(std::move(sink)),
      credential_(std::move(credential)) {
  const std::string prefix = service == GeminiService::codeAssist ? "gemini-cca-" : "gemini-";
  builder_.responseId = prefix + wireModelId;
  builder_.responseModel = wireModelId;
  callIdPrefix_ = prefix + "fc-";
  callTag_ = geminiCallTag();
}

void GeminiReplyHandler::start() { emit(AssistantMessageEvent::start(builder_.snapshot())); }

void GeminiReplyHandler::handle(const SSEEvent& event) {
  const auto data = platform::trimWhitespace(event.data);
  if (data.empty()) return;
  const auto chunk = decode(data);
  if (chunk.error) throw geminiErrorOfStatus(*chunk.error, credential_);
  handle(chunk);
}

GenerateContentResponse GeminiReplyHandler::decode(std::string_view data) const {
  if (service_ == GeminiService::codeAssist) {
    // Code Assist wraps each chunk as {"response": chunk}; a bare chunk is taken as well.
    std::optional<GenerateContentResponse> chunk;
    try {
      const auto json = platform::parseJsonReplacingLoneSurrogates(data);
      if (const auto* wrapped = platform::findMember(json, "response")) {
        chunk = geminiTryDecode(*wrapped);
      }
      if (!chunk) chunk = geminiTryDecode(json);
    } catch (const platform::JsonDecodingError&) {
      // Not JSON at all: reported below like any other data that is no chunk.
    }
    if (!chunk) throw AgentError::streamProtocol("Google CCA SSE decode failed");
    return std::move(*chunk);
  }
  try {
    return platform::decode<GenerateContentResponse>(
        platform::parseJsonReplacingLoneSurrogates(data));
  } catch (const platform::JsonDecodingError& error) {
    throw AgentError::streamProtocol(std::string("Gemini SSE decode failed: ") + error.what());
  }
}

void GeminiReplyHandler::handle(const GenerateContentResponse& chunk) {
  if (chunk.promptFeedback && chunk.promptFeedback->blockReason) {
    // A refused prompt has no reply worth showing: the block reason is the whole chunk.
    finishReason_ = chunk.promptFeedback->blockReason;
    return;
  }
  for (const auto& candidate : chunk.candidates) {
    if (candidate.finishReason) finishReason_ = candidate.finishReason;
    if (!candidate.content) continue;
    for (const auto& part : candidate.content->parts) handlePart(part);
  }
  if (chunk.usageMetadata) applyUsage(*chunk.usageMetadata);
}

void GeminiReplyHandler::handlePart(const GeminiPart& part) {
  if (const auto* call = part.getIf<GeminiFunctionCall>()) {
    handleCall(*call, part.thoughtSignature);
    return;
  }
  const auto* text = part.getIf<GeminiPart::Text>();
  if (text == nullptr) return;
  if (text->text.empty()) {
    // The service may close a reply with an empty part that only carries the signature.
    if (part.thoughtSignature) signLastText(*part.thoughtSignature);
    return;
  }
  if (text->thought) {
    const auto index = builder_.appendReasoningDelta(text->text);
    if (part.thoughtSignature) {
      const auto* block = builder_.content.at(index).getIf<AssistantContentBlock::Reasoning>();
      builder_.content.replace(index, AssistantContentBlock::reasoning(
                                          block->text, part.thoughtSignature, block->redacted));
    }
    emit(AssistantMessageEvent::reasoningDelta(static_cast<int64_t>(index), text->text,
                                               builder_.snapshot()));
    return;
  }
  const auto index = builder_.appendTextDelta(text->text);
  if (part.thoughtSignature) {
    const auto* block = builder_.content.at(index).getIf<AssistantContentBlock::Text>();
    builder_.content.replace(index,
                             AssistantContentBlock::text(block->text, part.thoughtSignature));
  }
  emit(AssistantMessageEvent::textDelta(static_cast<int64_t>(index), text->text,
                                        builder_.snapshot()));
}

void GeminiReplyHandler::handleCall(const GeminiFunctionCall& call,
                                    const std::optional<std::string>& signature) {
  sawToolCall_ = true;
  // A function without parameters comes without "args"; its call still takes an object.
  auto arguments = call.args.isNull() ? JSONValue(JSONValue::Object{}) : call.args;
  AgentToolCallBlock block{
      callIdPrefix_ + call.name + "-" + callTag_ + "-" + std::to_string(toolCallCount_), call.name,
      std::move(arguments), signature};
  ++toolCallCount_;
  const auto index = builder_.content.size();
  builder_.content.push_back(AssistantContentBlock::toolCall(block));
  emit(AssistantMessageEvent::toolCallStart(static_cast<int64_t>(index), builder_.snapshot()));
  emit(AssistantMessageEvent::toolCallEnd(static_cast<int64_t>(index), std::move(block),
                                          builder_.snapshot()));
}

void GeminiReplyHandler::signLastText(const std::string& signature) {
  if (!builder_.content.empty()) {
    const auto last = builder_.content.size() - 1;
    if (const auto* text = builder_.content.at(last).getIf<AssistantContentBlock::Text>()) {
      builder_.content.replace(last, AssistantContentBlock::text(text->text, signature));
      return;
    }
  }
  // No text to carry it: an empty block keeps it, and the request builder sends it back.
  builder_.content.push_back(AssistantContentBlock::text("", signature));
}

void GeminiReplyHandler::applyUsage(const GeminiUsageMetadata& report) {
  Usage usage;
  usage.input = report.promptTokenCount;
  usage.output = report.candidatesTokenCount;
  usage.totalTokens = report.totalTokenCount;
  if (service_ == GeminiService::codeAssist) {
    usage.cost = computeCost(usage.input, usage.output, 0, 0, rates_);
  } else {
    // The prompt count includes the cached tokens: each is priced once, at the cache rate.
    usage.cacheRead = std::min<int64_t>(report.cachedContentTokenCount, usage.input);
    usage.cost =
        computeCost(usage.input - usage.cacheRead,
                    usage.output + int64_t{report.thoughtsTokenCount}, usage.cacheRead, 0, rates_);
  }
  builder_.usage = usage;
}

void GeminiReplyHandler::finish(bool isCancelled) {
  if (isCancelled) {
    builder_.stopReason = StopReason::aborted;
    emit(AssistantMessageEvent::done(StopReason::aborted, builder_.snapshot()));
    return;
  }
  if (!finishReason_) {
    // The service closes every whole reply with a finish reason: a body that ends without one
    // was cut off, and what it delivered stays with the message.
    builder_.stopReason = StopReason::error;
    builder_.errorMessage = service_ == GeminiService::codeAssist
                                ? "Google CCA stream ended without a finish reason"
                                : "Gemini stream ended without a finish reason";
    emit(AssistantMessageEvent::error(StopReason::error, builder_.snapshot()));
    return;
  }
  const auto reason = service_ == GeminiService::codeAssist
                          ? mapGeminiCcaStopReason(finishReason_, sawToolCall_)
                          : mapGeminiStopReason(finishReason_, sawToolCall_);
  builder_.stopReason = reason;
  if (reason == StopReason::error) {
    emit(AssistantMessageEvent::error(StopReason::error, builder_.snapshot()));
    return;
  }
  emit(AssistantMessageEvent::done(reason, builder_.snapshot()));
}

void GeminiReplyHandler::emit(AssistantMessageEvent event) { sink_(std::move(event)); }

}  // namespace brivel::agent
