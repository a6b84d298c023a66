/*
 * Checks how libcurl result codes become network errors and how their message is put together: a
 * fixed sentence for the kind, followed by libcurl's own text in brackets when there is any.
 */
#include "platform/http/curl_error_mapping.hpp"

#include <gtest/gtest.h>

#include <string>

#include <curl/curl.h>

namespace brivel::platform {
namespace {

TEST(CurlErrorMapping, MapsCurlCodesToNetworkCases) {
  using Kind = NetworkError::Kind;
  // Several codes share one kind and sentence, so a row pins both; the last two rows expect the
  // general unknown case.
  const struct {
    CURLcode code;
    Kind kind;
    const char* sentence;
  } cases[] = {
      {CURLE_OPERATION_TIMEDOUT, Kind::timedOut, "The request timed out."},
      {CURLE_COULDNT_CONNECT, Kind::cannotConnect, "Could not connect to the server."},
      {CURLE_COULDNT_RESOLVE_HOST, Kind::dnsFailure, "The server's address could not be found."},
      {CURLE_COULDNT_RESOLVE_PROXY, Kind::dnsFailure, "The server's address could not be found."},
      {CURLE_PARTIAL_FILE, Kind::connectionLost, "The network connection was lost."},
      {CURLE_RECV_ERROR, Kind::connectionLost, "The network connection was lost."},
      {CURLE_SEND_ERROR, Kind::connectionLost, "The network connection was lost."},
      {CURLE_GOT_NOTHING, Kind::connectionLost, "The network connection was lost."},
      {CURLE_HTTP2_STREAM, Kind::connectionLost, "The network connection was lost."},
      {CURLE_PEER_FAILED_VERIFICATION, Kind::tlsFailure,
       "A secure connection to the server could not be established."},
      {CURLE_SSL_CONNECT_ERROR, Kind::tlsFailure,
       "A secure connection to the server could not be established."},
      {CURLE_TOO_MANY_REDIRECTS, Kind::unknown, "A network error occurred."},
      {CURLE_OUT_OF_MEMORY, Kind::unknown, "A network error occurred."},
  };
  for (const auto& c : cases) {
    // Asked of libcurl at run time, because its wording may differ between versions.
    const std::string curlText = curl_easy_strerror(c.code);
    SCOPED_TRACE(curlText);
    const auto error = networkErrorFromCurlCode(c.code);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.detail(), curlText);
    // For a timeout whose libcurl text is "Timeout was reached", this expects "The request timed
    // out. (Timeout was reached)".
    EXPECT_EQ(std::string(error.what()), std::string(c.sentence) + " (" + curlText + ")");
  }
}

// An empty detail must drop the space and brackets too, or the message would end in " ()".
TEST(NetworkError, TextWithoutDetailIsTheSentenceAlone) {
  // The temporary error lives until the comparison is done, so the pointer from what() is still
  // valid here.
  EXPECT_STREQ(NetworkError::connectionLost("").what(), "The network connection was lost.");
  EXPECT_STREQ(NetworkError::unknown("").what(), "A network error occurred.");
}

}  // namespace
}  // namespace brivel::platform
