/*
 * Drives one streamed call from the HTTP request to its final event. The arrival of the response
 * head creates and starts the event handler, and each server-sent event is then passed to it. Once
 * the transfer ends, the outcome is sorted in a fixed order: a failure status, then a reply that
 * never began, then the handler's normal or cancelled finish.
 */
#include "agent/provider/anthropic/anthropic_stream_runner.hpp"

#include <optional>
#include <string>
#include <utility>

#include "agent/provider/anthropic/anthropic_http_request.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/ai/streamed_reply.hpp"
#include "agent/ai/utf8_split.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

std::string errorBodyText(const std::string& bytes) {
  // The cut at the limit may split a character; only what is whole counts.
  const auto whole = splitTrailingPartialUTF8(bytes).complete;
  // A body that is not valid UTF-8 gives an empty error text; the status and headers still
  // describe the failure.
  return platform::isValidUtf8(whole) ? std::string(whole) : std::string();
}

// Serves both a call cancelled before sending and one cancelled before the response head, when no
// handler exists to end the reply.
void emitAbortedBeforeStart(const AnthropicCall& call, const AnthropicEventSink& sink) {
  PartialMessageBuilder builder(std::string(kAnthropicMessagesApi), call.providerId, call.model.id);
  builder.stopReason = StopReason::aborted;
  sink(AssistantMessageEvent::done(StopReason::aborted, builder.snapshot()));
}

}  // namespace

void runAnthropicStream(const AnthropicCall& call, AnthropicRequestEncoder& encoder,
                        platform::HttpClient& http, const AnthropicEventSink& sink,
                        platform::CancellationSignal& signal) {
  // Built before the cancellation check, so a refused base URL throws even for a call already
  // cancelled.
  const auto request = makeAnthropicHttpRequest(call, encoder);
  if (signal.isCancelled()) {
    emitAbortedBeforeStart(call, sink);
    return;
  }

  // Stays empty until the head arrives, which is how the code below tells whether the reply began.
  std::optional<AnthropicEventHandler> handler;
  const auto reply = readStreamedReply(
      http, request,
      [&](const platform::HttpResponseHead&) {
        handler.emplace(call.model, call.providerId, call.request.model, sink, call.apiKey);
        handler->start();
      },
      [&handler](const SSEEvent& event) {
        if (handler) handler->handle(event);
      },
      signal);
  if (reply.failure) {
    // A service may quote the key it rejected; the error text is shown and kept.
    throw agentErrorFromHTTP(reply.failure->head.status,
                             redactSecret(errorBodyText(reply.failure->body), call.apiKey),
                             reply.failure->head.headers);
  }
  const bool isCancelled = reply.isCancelled;
  if (!handler) {
    if (isCancelled) {
      emitAbortedBeforeStart(call, sink);
      return;
    }
    throw AgentError::streamProtocol("Anthropic reply ended before its status arrived");
  }
  handler->finish(isCancelled);
}

}  // namespace brivel::agent
