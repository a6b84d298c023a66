/*
 * Takes the scheme and host out of an endpoint's text and judges by these two alone whether a key
 * may be sent there. parseEndpointURL lower-cases both; isSafeForCredentials joins them again for
 * the shared platform check.
 */
#include "app_runtime/accounts/endpoint_url.hpp"

#include <algorithm>
#include <string>

#include "platform/http/credential_safe_url.hpp"

namespace brivel::runtime {
namespace {

std::string lowercasedAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
  });
  return result;
}

}  // namespace

bool EndpointURL::isSafeForCredentials() const {
  // One reading of an address for every place a key may leave from: the one that reads it as
  // libcurl's resolver would.
  return platform::isCredentialSafeUrl(scheme + "://" + host + "/");
}

std::optional<EndpointURL> parseEndpointURL(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char character) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as control
        // characters without the cast.
        return static_cast<unsigned char>(character) <= 0x20 || character == 0x7f;
      })) {
    return std::nullopt;
  }
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  auto scheme = lowercasedAscii(text.substr(0, separator));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto authority = text.substr(separator + 3);
  // Cut first, so that an "@" or ":" in the path or query is not taken for part of the address.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    // An IPv6 address contains colons itself, so its bracket ends the host: "[::1]:8080" gives
    // "[::1]".
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return EndpointURL{std::move(scheme), lowercasedAscii(host)};
}

}  // namespace brivel::runtime
