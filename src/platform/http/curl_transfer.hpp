#pragma once

#include "platform/http/http_request.hpp"
#include "platform/http/http_response_handler.hpp"
#include "platform/http/http_response_head.hpp"

namespace brivel::platform {

class CancellationSignal;

/// Runs one checked request through libcurl on the calling thread, with handles of its own,
/// and behaves as HttpClient::send describes. libcurl must already be initialised
/// (CurlHttpClient does it).
HttpResponseHead runCurlTransfer(const HttpRequest& request, const HttpResponseHandler& handler,
                                 CancellationSignal& signal);

}  // namespace brivel::platform
