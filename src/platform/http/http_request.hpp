#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/http/http_header.hpp"
#include "platform/http/http_method.hpp"
#include "platform/http/http_timeouts.hpp"

namespace brivel::platform {

/// Which servers a request may reach. With `publicOnly` every address a connection would be
/// opened to is checked first (isPrivateNetworkAddress), so a name that resolves to a loopback
/// or private address is refused as well as a literal one; such a request goes around any proxy
/// (the address checked must be the server's own) and opens a fresh connection of its own.
enum class PeerAddressPolicy { any, publicOnly };

/// One HTTP request for HttpClient::send. Only http and https URLs are accepted, and
/// redirects are not followed, so credentials in `headers` go to the named host only.
struct HttpRequest {
  /// The largest piece of body handed to HttpResponseHandler::onChunk at once; the reply's
  /// body reaches the handler in pieces of at most this many bytes.
  static constexpr std::size_t kDefaultMaxChunkBytes = 4096;

  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<HttpHeader> headers = {};
  std::string body = {};
  HttpTimeouts timeouts = {};
  std::size_t maxChunkBytes = kDefaultMaxChunkBytes;
  PeerAddressPolicy peerAddresses = PeerAddressPolicy::any;

  bool operator==(const HttpRequest&) const = default;
};

/// Throws HttpRequestError when `request` cannot be sent as it stands: a URL that is not
/// http or https, a header name that is not an HTTP token, a header value holding a carriage
/// return, line feed or NUL (which would let a value inject further headers), or a zero
/// chunk size. CurlHttpClient calls it before anything goes on the wire; a fake client may
/// call it to refuse what the real one would.
void checkHttpRequest(const HttpRequest& request);

}  // namespace brivel::platform
