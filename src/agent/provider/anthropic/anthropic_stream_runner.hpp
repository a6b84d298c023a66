#pragma once

#include "agent/provider/anthropic/anthropic_call.hpp"
#include "agent/provider/anthropic/anthropic_event_handler.hpp"
#include "agent/provider/anthropic/anthropic_request_encoder.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
}  // namespace brivel::platform

namespace brivel::agent {

/// Runs one Messages call on the calling thread: sends it, reads the reply as server-sent
/// events and hands the events to `sink`, ending with one `done` or `error` event. Returns
/// normally after that final event; throws AgentError on every failure, after the events
/// already handed over.
///
/// - Cancelled before sending: only `done(aborted)` with an empty message, nothing sent.
/// - Cancelled while the reply streams: the transfer is dropped at once (the service stops
///   generating) and the reply ends with `done(aborted)` and the message so far.
/// - A status outside 200 to 299: the error agentErrorFromHTTP gives for it, from at most
///   the first 4097 bytes of the body; no event.
/// - A transport failure: the error agentErrorFromNetworkError gives for it, before or during
///   the body alike, so a time-out stays retryable.
/// - A refused base URL or header: providerInvalid (see makeAnthropicHttpRequest).
void runAnthropicStream(const AnthropicCall& call, AnthropicRequestEncoder& encoder,
                        platform::HttpClient& http, const AnthropicEventSink& sink,
                        platform::CancellationSignal& signal);

}  // namespace brivel::agent
