#include "agent/ai/anthropic/anthropic_stream_runner.hpp"

#include <optional>
#include <string>
#include <utility>

#include "agent/ai/anthropic/anthropic_http_request.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/pump_reply_events.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/ai/utf8_split.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// An error reply is read until it holds more than this; the mapping keeps far less of it.
constexpr std::size_t kErrorBodyLimit = 4096;

// Thrown from the body handler to stop reading an error reply that is long enough.
struct ErrorBodyComplete {};

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::string errorBodyText(const std::string& bytes) {
  // The cut at the limit may split a character; only what is whole counts.
  const auto whole = splitTrailingPartialUTF8(bytes).complete;
  return platform::isValidUtf8(whole) ? std::string(whole) : std::string();
}

void emitAbortedBeforeStart(const AnthropicCall& call, const AnthropicEventSink& sink) {
  PartialMessageBuilder builder(std::string(kAnthropicMessagesApi), call.providerId, call.model.id);
  builder.stopReason = StopReason::aborted;
  sink(AssistantMessageEvent::done(StopReason::aborted, builder.snapshot()));
}

}  // namespace

void runAnthropicStream(const AnthropicCall& call, platform::HttpClient& http,
                        const AnthropicEventSink& sink, platform::CancellationSignal& signal) {
  const auto request = makeAnthropicHttpRequest(call);
  if (signal.isCancelled()) {
    emitAbortedBeforeStart(call, sink);
    return;
  }

  std::optional<AnthropicEventHandler> handler;
  std::optional<platform::HttpResponseHead> errorHead;
  std::string errorBody;

  const SSEByteSource body = [&](const std::function<void(std::string_view)>& onChunk) {
    platform::HttpResponseHandler responseHandler{
        .onHead =
            [&](const platform::HttpResponseHead& head) {
              if (!isSuccess(head.status)) {
                errorHead = head;
                return;
              }
              handler.emplace(call.model, call.providerId, call.request.model, sink, call.apiKey);
              handler->start();
            },
        .onChunk =
            [&](std::string_view chunk) {
              if (!errorHead) {
                onChunk(chunk);
                return;
              }
              errorBody.append(chunk.substr(0, kErrorBodyLimit + 1 - errorBody.size()));
              if (errorBody.size() > kErrorBodyLimit) throw ErrorBodyComplete{};
            },
    };
    try {
      http.send(request, responseHandler, signal);
    } catch (const ErrorBodyComplete&) {
      // Enough of the error reply has arrived; the rest is dropped with the connection.
    }
    if (errorHead) {
      // A service may quote the key it rejected; the error text is shown and kept.
      throw agentErrorFromHTTP(errorHead->status,
                               redactSecret(errorBodyText(errorBody), call.apiKey),
                               errorHead->headers);
    }
  };
  const SSEEventHandler onEvent = [&handler](const SSEEvent& event) {
    if (handler) handler->handle(event);
  };

  const bool isCancelled = pumpReplyEvents(body, onEvent, signal);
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
