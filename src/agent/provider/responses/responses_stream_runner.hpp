#pragma once

#include "agent/provider/responses/responses_call.hpp"
#include "agent/provider/responses/responses_event_handler.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
}  // namespace brivel::platform

namespace brivel::agent {

/// Runs one Responses call on the calling thread: sends it, reads the reply as server-sent
/// events and hands the events to `sink`, ending with one `done` or `error` event. Returns
/// normally after that final event; throws AgentError on every failure, after the events
/// already handed over.
///
/// - Cancelled before sending: only `done(aborted)` with an empty message, nothing sent.
/// - Cancelled while the reply streams: the transfer is dropped at once (the service stops
///   generating) and the reply ends with `done(aborted)` and the message so far.
/// - A status outside 200 to 299: the error responsesErrorFromHTTP gives for it, from at most
///   the first 4097 bytes of the body (cut at a character boundary, the token kept out); no
///   event.
/// - A transport failure: the error agentErrorFromNetworkError gives for it, before or during
///   the body alike, so a time-out stays retryable.
/// - An unusable request: providerInvalid (see makeResponsesHttpRequest).
void runResponsesStream(const ResponsesCall& call, platform::HttpClient& http,
                        const ResponsesEventSink& sink, platform::CancellationSignal& signal);

}  // namespace brivel::agent
