#pragma once

#include <functional>
#include <optional>
#include <string>

#include "agent/ai/sse_pump.hpp"
#include "platform/http/http_response_head.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
struct HttpRequest;
}  // namespace brivel::platform

namespace brivel::agent {

/// How a provider's streamed reply ended, as `readStreamedReply` reports it.
struct StreamedReply {
  /// An error reply is read until it holds more than this; the mapping keeps far less of it.
  static constexpr std::size_t kErrorBodyLimit = 4096;

  /// A reply whose status was not 2xx: its head and the first bytes of its body (at most one
  /// past kErrorBodyLimit; the cut may split a character). Its body was not read as events.
  struct Failure {
    platform::HttpResponseHead head;
    std::string body;
  };

  std::optional<Failure> failure;
  /// The reply ended by cancellation: the reading stopped for it, or the signal had fired.
  bool isCancelled = false;
};

/// Sends `request` and reads a successful reply's body as server-sent events: `onSuccess`
/// gets the head first (where a provider starts its reply), then `onEvent` every event. A
/// failed status's body is kept instead, and the rest dropped with the connection. A failed
/// transfer is thrown as the AgentError the providers report for it; the handlers' own errors
/// pass through.
[[nodiscard]] StreamedReply readStreamedReply(
    platform::HttpClient& http, const platform::HttpRequest& request,
    const std::function<void(const platform::HttpResponseHead& head)>& onSuccess,
    const SSEEventHandler& onEvent, platform::CancellationSignal& signal);

}  // namespace brivel::agent
