#include "agent/loop/assistant_response_streaming.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/messages/agent_message.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

const Context& requestContext(MutableContext& ctx, const AgentLoopConfig& config,
                              const std::shared_ptr<platform::CancellationSignal>& signal) {
  // The transformed list serves this request only; the working context keeps the full one.
  // Unless a transform replaces it, the working list is read in place: copying the whole
  // conversation on every request would make each step cost more as the session grows.
  const auto transformed =
      config.transformContext ? config.transformContext(ctx.messages(), signal) : std::nullopt;
  if (transformed) return ctx.requestWith(config.convertToLlm(*transformed));
  if (config.convertMessageToLlm) return ctx.requestWithConverted(config.convertMessageToLlm);
  return ctx.requestWith(config.convertToLlm(ctx.messages()));
}

StreamOptions buildOptions(const AgentLoopConfig& config,
                           const std::shared_ptr<platform::CancellationSignal>& signal) {
  std::optional<std::string> apiKey;
  if (config.getApiKey) apiKey = config.getApiKey(config.model.provider);
  if (!apiKey) apiKey = config.apiKey;
  StreamOptions options;
  options.signal = signal;
  options.temperature = config.temperature;
  options.maxTokens = config.maxTokens;
  options.apiKey = std::move(apiKey);
  options.transport = config.transport;
  options.cacheRetention = config.cacheRetention;
  options.sessionId = config.sessionId;
  options.onPayload = config.onPayload;
  options.onResponse = config.onResponse;
  options.headers = config.headers;
  options.timeoutMs = config.timeoutMs;
  options.maxRetries = config.maxRetries;
  options.maxRetryDelayMs = config.maxRetryDelayMs;
  options.metadata = config.metadata;
  options.reasoning = config.reasoning;
  return options;
}

}  // namespace

AssistantMessage streamAssistantResponse(
    MutableContext& ctx, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const StreamFn& streamFn, const std::string& turnId,
    std::set<std::string>* finishedToolCallIds) {
  const auto& context = requestContext(ctx, config, signal);
  const auto options = buildOptions(config, signal);
  auto stream = streamFn(config.model, context, options);

  std::optional<AssistantMessageSnapshot> finalMessage;
  bool isAdded = false;
  // The working context's last message is brought up to date only when the call leaves, by
  // return or by throw: nothing reads the context while the stream is open, and replacing it
  // on every delta would copy the whole reply each time.
  std::optional<AssistantMessageSnapshot> unsavedPartial;
  AssistantMessageSnapshot::TurnIdStamp turnIdStamp;
  try {
    // Waiting on the signal makes an abort end a silent stream at once, not at the next event.
    while (auto event = stream.receive(*signal)) {
      signal->throwIfCancelled();
      if (event->isTerminal()) {
        finalMessage = event->snapshot().withTurnId(turnId, turnIdStamp);
        continue;
      }
      if (const auto* end = event->getIf<AssistantMessageEvent::ToolCallEnd>();
          end && finishedToolCallIds) {
        finishedToolCallIds->insert(end->toolCall.id);
      }
      auto message = event->snapshot().withTurnId(turnId, turnIdStamp);
      if (isAdded) {
        unsavedPartial = message;
      } else {
        ctx.append(message.agentMessage());
        isAdded = true;
        emit(AgentLoopEvent::messageStart(message.agentMessage()));
      }
      emit(AgentLoopEvent::messageUpdate(std::move(message), std::move(*event)));
    }
  } catch (...) {
    if (unsavedPartial) ctx.replaceLast(unsavedPartial->agentMessage());
    throw;
  }

  if (!finalMessage) {
    if (unsavedPartial) ctx.replaceLast(unsavedPartial->agentMessage());
    throw AgentError::internalError("stream ended without a terminal done/error event");
  }
  const auto& message = finalMessage->agentMessage();
  if (isAdded) {
    ctx.replaceLast(message);
  } else {
    ctx.append(message);
    emit(AgentLoopEvent::messageStart(message));
  }
  emit(AgentLoopEvent::messageEnd(message));
  return finalMessage->message();
}

}  // namespace brivel::agent
