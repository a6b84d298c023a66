#include "platform/http/curl_http_client.hpp"

#include <curl/curl.h>

#include <future>

#include "platform/http/curl_error_mapping.hpp"
#include "platform/http/curl_library.hpp"
#include "platform/http/curl_transfer.hpp"

namespace brivel::platform {
namespace {

// curl_global_init must run once, before any handle exists and while no other thread is in
// libcurl; libcurl itself is the process-wide state here, so this is the one global we keep.
// It runs on a thread of its own, after loading the library: loading its thirty libraries and
// setting up TLS (OpenSSL reads its configuration file) then overlap the rest of the program's
// start, and only the first send waits for them. The future
// holds that thread, which is joined when the future goes at exit. Cleanup is left to process
// exit, as other libraries in the process may still use libcurl.
const std::shared_future<CURLcode>& curlInitialisation() {
  static const std::shared_future<CURLcode> initialisation = std::async(std::launch::async, [] {
    const auto* curl = CurlLibrary::find();
    return curl == nullptr ? CURLE_FAILED_INIT : curl->globalInit(CURL_GLOBAL_DEFAULT);
  });
  return initialisation;
}

}  // namespace

CurlHttpClient::CurlHttpClient(Initialisation initialisation,
                               std::chrono::milliseconds wakeBackstop)
    : wakeBackstop_(wakeBackstop) {
  if (initialisation == Initialisation::ahead) (void)curlInitialisation();
}

HttpResponseHead CurlHttpClient::send(const HttpRequest& request,
                                      const HttpResponseHandler& handler,
                                      CancellationSignal& signal) {
  checkHttpRequest(request);
  if (const auto result = curlInitialisation().get(); result != CURLE_OK) {
    throw networkErrorFromCurlCode(result);
  }
  return runCurlTransfer(request, handler, signal, multis_, wakeBackstop_);
}

}  // namespace brivel::platform
