#include "platform/http/http_request.hpp"

#include <algorithm>
#include <string_view>

#include "platform/http/http_request_error.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::platform {
namespace {

// The token characters of HTTP field names: visible ASCII except the separators.
bool isTokenCharacter(char character) {
  if (character >= 'a' && character <= 'z') return true;
  if (character >= 'A' && character <= 'Z') return true;
  if (character >= '0' && character <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(character) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// Other control characters are left to the server to judge; these three are the ones that
// let a value end its line and start a header of its own.
bool hasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

void checkHttpRequest(const HttpRequest& request) {
  const bool isWebUrl =
      startsWithCaseless(request.url, "https://") || startsWithCaseless(request.url, "http://");
  if (!isWebUrl || hasLineBreakOrNul(request.url)) throw HttpRequestError::invalidUrl();
  for (const auto& header : request.headers) {
    if (!isToken(header.name)) throw HttpRequestError::invalidHeaderName();
    if (hasLineBreakOrNul(header.value)) throw HttpRequestError::invalidHeaderValue(header.name);
  }
  if (request.maxChunkBytes == 0) throw HttpRequestError::invalidChunkSize();
}

}  // namespace brivel::platform
