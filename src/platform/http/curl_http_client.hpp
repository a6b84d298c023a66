#pragma once

#include <chrono>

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
  /// When libcurl is loaded and initialised: beside the caller's work from the moment the
  /// client is made (a program about to send), or at the first send of any client (a program
  /// with other work first, as the app with its first window: loading libcurl's thirty
  /// libraries beside it slowed that window).
  enum class Initialisation { ahead, atFirstSend };

  /// The longest a transfer waits on its sockets before it looks at its signal again. A
  /// cancellation wakes it at once, so this only bounds what a lost wake-up would cost.
  static constexpr std::chrono::milliseconds kDefaultWakeBackstop{10'000};

  /// Starts initialising libcurl, beside the caller's work, the first time any client that
  /// initialises `ahead` is made in the process, or when one first sends; a send waits for it
  /// to end. When it fails, every send throws NetworkError. Throws std::system_error only when
  /// no thread can be started.
  explicit CurlHttpClient(Initialisation initialisation = Initialisation::ahead,
                          std::chrono::milliseconds wakeBackstop = kDefaultWakeBackstop);

  HttpResponseHead send(const HttpRequest& request, const HttpResponseHandler& handler,
                        CancellationSignal& signal) override;

 private:
  CurlMultiPool multis_;
  std::chrono::milliseconds wakeBackstop_;
};

}  // namespace brivel::platform
