#pragma once

#include <chrono>

#include "platform/http/http_request.hpp"
#include "platform/http/http_response_handler.hpp"
#include "platform/http/http_response_head.hpp"

namespace brivel::platform {

class CancellationSignal;
class CurlMultiPool;

/// Runs one checked request through libcurl on the calling thread, on a multi handle taken
/// from `multis` for the while (reusing a connection it holds open), and behaves as
/// HttpClient::send describes. libcurl must already be initialised (CurlHttpClient does it).
/// `wakeBackstop` is the longest it waits on its sockets before it looks at `signal` again.
HttpResponseHead runCurlTransfer(const HttpRequest& request, const HttpResponseHandler& handler,
                                 CancellationSignal& signal, CurlMultiPool& multis,
                                 std::chrono::milliseconds wakeBackstop);

}  // namespace brivel::platform
