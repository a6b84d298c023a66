#include "agent/ai/responses/responses_stream_runner.hpp"

#include <optional>
#include <string>
#include <utility>

#include "agent/ai/lossy_utf8.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/pump_reply_events.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/ai/responses/responses_error_mapping.hpp"
#include "agent/ai/responses/responses_http_request.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/ai/utf8_split.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"

namespace brivel::agent {
namespace {

// An error reply is read until it holds more than this; the mapping keeps far less of it.
constexpr std::size_t kResponsesErrorBodyLimit = 4096;

// Thrown from the body handler to stop reading an error reply that is long enough.
struct ResponsesErrorBodyComplete {};

bool isResponsesSuccess(int status) { return status >= 200 && status <= 299; }

// The cut at the limit may split a character: only what is whole is decoded, and a stray
// invalid byte costs itself, not the server's whole message.
std::string responsesErrorBodyText(const std::string& bytes) {
  return decodeUTF8Lossy(splitTrailingPartialUTF8(bytes).complete);
}

void emitResponsesAbortedBeforeStart(const ResponsesCall& call, const ResponsesEventSink& sink) {
  PartialMessageBuilder builder(call.apiId, call.providerId, call.model.id);
  builder.stopReason = StopReason::aborted;
  sink(AssistantMessageEvent::done(StopReason::aborted, builder.snapshot()));
}

}  // namespace

void runResponsesStream(const ResponsesCall& call, platform::HttpClient& http,
                        const ResponsesEventSink& sink, platform::CancellationSignal& signal) {
  const auto request = makeResponsesHttpRequest(call);
  if (signal.isCancelled()) {
    emitResponsesAbortedBeforeStart(call, sink);
    return;
  }
  const auto token = call.endpoint.authToken.value_or("");

  std::optional<ResponsesEventHandler> handler;
  std::optional<platform::HttpResponseHead> errorHead;
  std::string errorBody;

  const SSEByteSource body = [&](const std::function<void(std::string_view)>& onChunk) {
    platform::HttpResponseHandler responseHandler{
        .onHead =
            [&](const platform::HttpResponseHead& head) {
              if (!isResponsesSuccess(head.status)) {
                errorHead = head;
                return;
              }
              handler.emplace(call.model, call.apiId, call.providerId, call.costReportedByServer,
                              sink, token);
              handler->start();
            },
        .onChunk =
            [&](std::string_view chunk) {
              if (!errorHead) {
                onChunk(chunk);
                return;
              }
              errorBody.append(chunk.substr(0, kResponsesErrorBodyLimit + 1 - errorBody.size()));
              if (errorBody.size() > kResponsesErrorBodyLimit) throw ResponsesErrorBodyComplete{};
            },
    };
    try {
      http.send(request, responseHandler, signal);
    } catch (const ResponsesErrorBodyComplete&) {
      // Enough of the error reply has arrived; the rest is dropped with the connection.
    }
    if (errorHead) {
      // A service may quote the key it rejected; the error text is shown and kept.
      throw responsesErrorFromHTTP(errorHead->status,
                                   redactSecret(responsesErrorBodyText(errorBody), token),
                                   errorHead->headers);
    }
  };
  const SSEEventHandler onEvent = [&handler](const SSEEvent& event) {
    if (handler) handler->handle(event);
  };

  const bool isCancelled = pumpReplyEvents(body, onEvent, signal);
  if (!handler) {
    if (isCancelled) {
      emitResponsesAbortedBeforeStart(call, sink);
      return;
    }
    throw AgentError::streamProtocol("Responses reply ended before its status arrived");
  }
  handler->finish(isCancelled);
}

}  // namespace brivel::agent
