/*
 * Builds the refusals that checkHttpRequest throws, each factory pairing a Kind for code to branch
 * on with a fixed sentence for what().
 */
#include "platform/http/http_request_error.hpp"

#include <fmt/format.h>

namespace brivel::platform {

// Must stay non-explicit, because the factories return braced lists that convert through it.
HttpRequestError::HttpRequestError(Kind kind, const std::string& text)
    : std::runtime_error(text), kind_(kind) {}

HttpRequestError HttpRequestError::invalidUrl() {
  return {Kind::invalidUrl, "The request address is not a valid http:// or https:// address."};
}

HttpRequestError HttpRequestError::invalidHeaderName() {
  return {Kind::invalidHeaderName,
          "A request header has a name that HTTP does not allow, so the request was not sent."};
}

// The name goes into the text unescaped; checkHttpRequest tests it as a token before it looks at
// the value.
HttpRequestError HttpRequestError::invalidHeaderValue(std::string_view headerName) {
  return {Kind::invalidHeaderValue,
          fmt::format("The request header \"{}\" has a value containing a line break or a null "
                      "character, so the request was not sent.",
                      headerName)};
}

HttpRequestError HttpRequestError::invalidChunkSize() {
  return {Kind::invalidChunkSize, "The response chunk size must be at least one byte."};
}

}  // namespace brivel::platform
