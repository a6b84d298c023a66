#include "app_runtime/accounts/endpoint_url.hpp"

#include <algorithm>
#include <string>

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

bool isLoopbackIPv4(std::string_view host) {
  // 127.0.0.0/8 written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const auto end = std::min(host.find('.', start), host.size());
    const auto part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

}  // namespace

bool EndpointURL::isSafeForCredentials() const {
  if (scheme == "https") return true;
  return host == "localhost" || host == "[::1]" || isLoopbackIPv4(host);
}

std::optional<EndpointURL> parseEndpointURL(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char character) {
        return static_cast<unsigned char>(character) <= 0x20 || character == 0x7f;
      })) {
    return std::nullopt;
  }
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  auto scheme = lowercasedAscii(text.substr(0, separator));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto authority = text.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  if (authority.starts_with('[')) {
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
