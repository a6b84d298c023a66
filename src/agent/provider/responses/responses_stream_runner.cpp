/*
 * Drives one Responses call from request to final event. The reader calls back first with the
 * reply's head, which creates the event handler and emits `start`, and then with each event, which
 * the handler turns into engine events. Once reading ends, the outcome is sorted in a fixed order:
 * a refused reply throws, a reply without a head is aborted or an error, and anything else is
 * closed by the handler.
 */
#include "agent/provider/responses/responses_stream_runner.hpp"

#include <optional>
#include <string>
#include <utility>

#include "agent/ai/lossy_utf8.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/provider/responses/responses_error_mapping.hpp"
#include "agent/provider/responses/responses_http_request.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/ai/streamed_reply.hpp"
#include "agent/ai/utf8_split.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"

namespace brivel::agent {
namespace {

// The cut at the limit may split a character: only what is whole is decoded, and a stray
// invalid byte costs itself, not the server's whole message.
std::string responsesErrorBodyText(const std::string& bytes) {
  return decodeUTF8Lossy(splitTrailingPartialUTF8(bytes).complete);
}

// No handler exists yet at this point, so a fresh builder supplies the empty message with the
// call's ids; no `start` precedes it.
void emitResponsesAbortedBeforeStart(const ResponsesCall& call, const ResponsesEventSink& sink) {
  PartialMessageBuilder builder(call.apiId, call.providerId, call.model.id);
  builder.stopReason = StopReason::aborted;
  sink(AssistantMessageEvent::done(StopReason::aborted, builder.snapshot()));
}

}  // namespace

void runResponsesStream(const ResponsesCall& call, platform::HttpClient& http,
                        const ResponsesEventSink& sink, platform::CancellationSignal& signal) {
  // Built before the cancellation check, so an unusable request throws even when the call is
  // already cancelled.
  const auto request = makeResponsesHttpRequest(call);
  if (signal.isCancelled()) {
    emitResponsesAbortedBeforeStart(call, sink);
    return;
  }
  const auto token = call.endpoint.authToken.value_or("");

  // Stays empty until the head callback runs, so its presence later tells whether a reply had
  // begun.
  std::optional<ResponsesEventHandler> handler;
  const auto reply = readStreamedReply(
      http, request,
      [&](const platform::HttpResponseHead&) {
        handler.emplace(call.model, call.apiId, call.providerId, call.costReportedByServer, sink,
                        token);
        handler->start();
      },
      [&handler](const SSEEvent& event) {
        if (handler) handler->handle(event);
      },
      signal);
  if (reply.failure) {
    // A service may quote the key it rejected; the error text is shown and kept.
    throw responsesErrorFromHTTP(reply.failure->head.status,
                                 redactSecret(responsesErrorBodyText(reply.failure->body), token),
                                 reply.failure->head.headers);
  }
  const bool isCancelled = reply.isCancelled;
  if (!handler) {
    if (isCancelled) {
      emitResponsesAbortedBeforeStart(call, sink);
      return;
    }
    throw AgentError::streamProtocol("Responses reply ended before its status arrived");
  }
  // Cancellation after `start` is passed on here, so the final event keeps the content gathered so
  // far.
  handler->finish(isCancelled);
}

}  // namespace brivel::agent
