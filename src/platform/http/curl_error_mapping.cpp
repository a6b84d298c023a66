/*
 * Sorts libcurl result codes into kinds of NetworkError, each carrying a text for the code. The
 * kind depends on the code alone, so it is the same when the library cannot be loaded and only the
 * text differs.
 */
#include "platform/http/curl_error_mapping.hpp"

#include <string>
#include <utility>

#include <curl/curl.h>

#include "platform/http/curl_library.hpp"

namespace brivel::platform {

NetworkError networkErrorFromCurlCode(int curlCode) {
  const auto code = static_cast<CURLcode>(curlCode);
  // curl_easy_strerror describes the code only; unlike the error buffer it never quotes the
  // URL, whose query may hold a key.
  const auto* curl = CurlLibrary::find();
  std::string detail = curl != nullptr ? curl->easyStrerror(code) : "libcurl cannot be loaded";
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return NetworkError::timedOut(std::move(detail));
    case CURLE_COULDNT_CONNECT:
    case CURLE_QUIC_CONNECT_ERROR:
      return NetworkError::cannotConnect(std::move(detail));
    case CURLE_COULDNT_RESOLVE_HOST:
    // A proxy's name that does not resolve is the same kind of failure as a host's.
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NetworkError::dnsFailure(std::move(detail));
    // These codes mean that the exchange broke off or its protocol layer failed, not that no
    // connection could be made.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return NetworkError::connectionLost(std::move(detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    // Local trouble, such as an unreadable certificate file or a missing crypto engine, shares the
    // kind of a failed handshake.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return NetworkError::tlsFailure(std::move(detail));
    // CURLE_OK would land here too, so pass only the code of a failed transfer.
    default:
      return NetworkError::unknown(std::move(detail));
  }
}

}  // namespace brivel::platform
