/*
 * Sends one HTTP request and routes its reply by status. The pump drives the body source, which
 * runs the request: the head arrives first and decides whether the chunks flow on to the event
 * parser or gather as an error body. Both paths meet in the returned value, which also records
 * cancellation.
 */
#include "agent/ai/streamed_reply.hpp"

#include <string_view>

#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/sse_pump_outcome.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/network_error.hpp"

namespace brivel::agent {
namespace {

// Thrown from the body handler to stop reading an error reply that is long enough.
struct StreamedReplyErrorBodyComplete {};

bool isStreamedReplySuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

StreamedReply readStreamedReply(
    platform::HttpClient& http, const platform::HttpRequest& request,
    const std::function<void(const platform::HttpResponseHead& head)>& onSuccess,
    const SSEEventHandler& onEvent, platform::CancellationSignal& signal) {
  StreamedReply reply;
  const SSEByteSource body = [&](const std::function<void(std::string_view)>& onChunk) {
    std::optional<platform::HttpResponseHead> errorHead;
    std::string errorBody;
    platform::HttpResponseHandler responseHandler{
        .onHead =
            [&](const platform::HttpResponseHead& head) {
              if (!isStreamedReplySuccess(head.status)) {
                // From here on a set errorHead diverts every chunk away from the pump, and
                // onSuccess is never called.
                errorHead = head;
                return;
              }
              onSuccess(head);
            },
        .onChunk =
            [&](std::string_view chunk) {
              if (!errorHead) {
                onChunk(chunk);
                return;
              }
              constexpr auto kLimit = StreamedReply::kErrorBodyLimit;
              // The room left shrinks with what is held: with 4000 bytes kept, at most 97 more are
              // taken, and reaching 4097 ends the read. The size never passes 4097, so the
              // subtraction cannot wrap.
              errorBody.append(chunk.substr(0, kLimit + 1 - errorBody.size()));
              if (errorBody.size() > kLimit) throw StreamedReplyErrorBodyComplete{};
            },
    };
    try {
      http.send(request, responseHandler, signal);
    } catch (const StreamedReplyErrorBodyComplete&) {
      // Enough of the error reply has arrived; the rest is dropped with the connection.
    }
    // Runs after a whole error body and after a cut one, but not when send() throws anything else.
    if (errorHead) reply.failure = StreamedReply::Failure{*errorHead, std::move(errorBody)};
  };

  SSEPumpOutcome outcome = SSEPumpOutcome::completed;
  try {
    outcome = pumpSSE(body, onEvent, signal);
  } catch (const platform::NetworkError& error) {
    throw agentErrorFromNetworkError(error);
  }
  // The signal is asked again because it can fire after the pump has already reported completion.
  reply.isCancelled = outcome == SSEPumpOutcome::cancelled || signal.isCancelled();
  return reply;
}

}  // namespace brivel::agent
