#include "platform/http/curl_http_client.hpp"

#include <mutex>

#include <curl/curl.h>

#include "platform/http/curl_error_mapping.hpp"
#include "platform/http/curl_transfer.hpp"

namespace brivel::platform {
namespace {

// curl_global_init is not thread-safe and must run once before any handle exists; libcurl
// itself is the process-wide state here, so this flag is the one global we keep. Cleanup is
// left to process exit, as other libraries in the process may still use libcurl.
std::once_flag curlInitialised;

}  // namespace

CurlHttpClient::CurlHttpClient() {
  std::call_once(curlInitialised, [] {
    const auto result = curl_global_init(CURL_GLOBAL_DEFAULT);
    // Throwing leaves the flag unset, so the next client tries again.
    if (result != CURLE_OK) throw networkErrorFromCurlCode(result);
  });
}

HttpResponseHead CurlHttpClient::send(const HttpRequest& request,
                                      const HttpResponseHandler& handler,
                                      CancellationSignal& signal) {
  checkHttpRequest(request);
  return runCurlTransfer(request, handler, signal, multis_);
}

}  // namespace brivel::platform
