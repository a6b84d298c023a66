#pragma once

#include "platform/http/curl_multi_pool.hpp"
#include "platform/http/http_client.hpp"

namespace brivel::platform {

/// The HttpClient over libcurl. Every send runs a transfer on the calling thread with handles
/// it holds alone for the while, so one client serves any number of threads at once; the app
/// creates one and shares it. Connections stay open between sends: a later request to the
/// same host reuses one instead of connecting (and negotiating TLS) again. TLS peers are
/// verified.
class CurlHttpClient final : public HttpClient {
 public:
  /// Starts initialising libcurl, beside the caller's work, the first time any client is
  /// created in the process; a send waits for it to end. When it fails, every send throws
  /// NetworkError. Throws std::system_error only when no thread can be started.
  CurlHttpClient();

  HttpResponseHead send(const HttpRequest& request, const HttpResponseHandler& handler,
                        CancellationSignal& signal) override;

 private:
  CurlMultiPool multis_;
};

}  // namespace brivel::platform
