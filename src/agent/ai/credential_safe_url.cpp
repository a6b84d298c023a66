/*
 * Judges a URL by its text alone, with no name lookup. The scheme is matched first and hostOfUrl
 * cuts out the host; https then needs only a non-empty host, while http needs a loopback one.
 */
#include "agent/ai/credential_safe_url.hpp"

#include <charconv>
#include <system_error>

#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

bool isLoopbackIPv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto dot = host.find('.');
    const auto part = host.substr(0, dot);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value > 255) {
      return false;
    }
    if (first < 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// The host of an http(s) URL after its "scheme://", as written; empty when there is none.
std::string_view hostOfUrl(std::string_view authorityAndPath) {
  // Cutting here first keeps an '@' in the path from being taken for the end of the user info.
  auto authority = authorityAndPath.substr(0, authorityAndPath.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    // The brackets stay in the result, which is why the caller compares with "[::1]".
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool isCredentialSafeUrl(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  if (url.size() >= kHttps.size() &&
      platform::equalsIgnoringAsciiCase(url.substr(0, kHttps.size()), kHttps)) {
    return !hostOfUrl(url.substr(kHttps.size())).empty();
  }
  if (url.size() < kHttp.size() ||
      !platform::equalsIgnoringAsciiCase(url.substr(0, kHttp.size()), kHttp)) {
    return false;
  }
  const auto host = hostOfUrl(url.substr(kHttp.size()));
  return platform::equalsIgnoringAsciiCase(host, "localhost") || host == "[::1]" ||
         isLoopbackIPv4(host);
}

}  // namespace brivel::agent
