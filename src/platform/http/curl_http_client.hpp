#pragma once

#include "platform/http/http_client.hpp"

namespace brivel::platform {

/// The HttpClient over libcurl. Every send runs a transfer with handles of its own on the
/// calling thread, so one client serves any number of threads at once; the app creates one
/// and shares it. TLS peers are verified.
class CurlHttpClient final : public HttpClient {
 public:
  /// Initialises libcurl the first time any client is created in the process; throws
  /// NetworkError when that fails.
  CurlHttpClient();

  HttpResponseHead send(const HttpRequest& request, const HttpResponseHandler& handler,
                        CancellationSignal& signal) override;
};

}  // namespace brivel::platform
