#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/provider/gemini/gemini_call.hpp"
#include "agent/provider/gemini/gemini_reply_handler.hpp"
#include "platform/http/http_header.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
}  // namespace brivel::platform

namespace brivel::agent {

/// The HTTP request of a Gemini call: POST `url` with "Content-Type", "Accept" and the
/// credential header, then the extra headers (names compared without regard to case), which
/// may replace the first two but never the credential: headers that come with a model record
/// must not replace or redirect it. Ends the reply after 300 seconds without a byte, however
/// long it runs.
///
/// Throws AgentError::providerInvalid before anything is sent: `refusal` when the credential
/// would travel in the clear (neither https nor http to this computer), `invalidUrl` when the
/// URL does not parse, and the client's own text for a header it could not send.
[[nodiscard]] platform::HttpRequest makeGeminiHttpRequest(
    std::string url, const platform::HttpHeader& credential,
    const std::vector<platform::HttpHeader>& extraHeaders, std::string body,
    std::string_view refusal, std::string_view invalidUrl);

/// Runs one Gemini call on the calling thread: sends it, reads the reply as server-sent
/// events and hands the events to `sink`, ending with one `done` or `error` event. Returns
/// normally after that final event; throws AgentError on every failure, after the events
/// already handed over. `handler` is made once the reply is accepted, so the caller can tell
/// a failure of the reply from one before it.
///
/// - Cancelled before sending, or before the reply was accepted: only `done(aborted)` with an
///   empty message.
/// - Cancelled while the reply streams: the transfer is dropped and the reply ends with
///   `done(aborted)` and the message so far.
/// - A status outside 200 to 299: agentErrorFromHTTP of at most the first 4097 bytes of the
///   body, cut at a character boundary; a 429 without Retry-After takes its wait from the
///   body's RetryInfo.
/// - A transport failure: agentErrorFromNetworkError of it.
void runGeminiStream(const GeminiCall& call, platform::HttpClient& http,
                     const GeminiEventSink& sink, std::optional<GeminiReplyHandler>& handler,
                     platform::CancellationSignal& signal);

/// Yields the lone `done(aborted)` of a call that ended before its reply began.
void emitGeminiAborted(const GeminiCall& call, const GeminiEventSink& sink);

}  // namespace brivel::agent
