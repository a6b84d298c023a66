#pragma once

#include "platform/http/http_request.hpp"
#include "platform/http/http_response_handler.hpp"
#include "platform/http/http_response_head.hpp"

namespace brivel::platform {

class CancellationSignal;

/// Sends HTTP requests and streams the replies. Providers hold one through this interface,
/// so tests can put a fake in its place. Implementations are thread-safe: several threads
/// may each run a transfer on the same client at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  /// Sends `request` and blocks the calling thread until the reply's body has ended,
  /// streaming it to `handler` (head first, then the body in pieces). Any status counts as a
  /// reply: an error status's body is streamed like any other. Returns the head also given
  /// to onHead.
  ///
  /// Throws HttpRequestError before sending anything when checkHttpRequest refuses the
  /// request; NetworkError when the network fails, after every piece received before the
  /// failure has been handed over; CancellationError when `signal` fires before the body
  /// ends (the transfer stops within a fraction of a second, even with the server silent);
  /// and whatever a handler callback threw.
  virtual HttpResponseHead send(const HttpRequest& request, const HttpResponseHandler& handler,
                                CancellationSignal& signal) = 0;
};

}  // namespace brivel::platform
