#pragma once

#include <functional>
#include <string_view>

#include "platform/http/http_response_head.hpp"

namespace brivel::platform {

/// What a caller of HttpClient::send does with the reply as it arrives. Both callbacks run on
/// the thread that called send, one at a time; either may be empty.
///
/// Either callback may throw to stop the transfer: the connection is dropped and send
/// rethrows that exception unchanged (a handler that wants a quiet stop throws
/// CancellationError).
struct HttpResponseHandler {
  /// Called once with the final status and headers (never an interim 1xx), before onChunk.
  std::function<void(const HttpResponseHead& head)> onHead = {};
  /// Called with each piece of the body as the network delivers it, without waiting for
  /// more bytes; a piece holds at most HttpRequest::maxChunkBytes bytes. The view is valid
  /// only during the call.
  std::function<void(std::string_view chunk)> onChunk = {};
};

}  // namespace brivel::platform
