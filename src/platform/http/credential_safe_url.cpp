#include "platform/http/credential_safe_url.hpp"

#include <charconv>
#include <system_error>

#include "platform/unicode_case.hpp"

namespace brivel::platform {
namespace {

// Only the canonical dotted quad counts: four decimal parts without sign or leading zero. The
// resolver under libcurl also takes octal ("0177.0.0.1" or "0127.0.0.1", which is 87.0.0.1),
// hexadecimal, shortened ("127.1") and whole-number forms, so any other spelling could name
// another machine than the one this check reads.
bool isLoopbackIPv4Text(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto dot = host.find('.');
    const auto part = host.substr(0, dot);
    const bool isCanonical = !part.empty() && part.size() <= 3 &&
                             part.find_first_not_of("0123456789") == std::string_view::npos &&
                             (part.size() == 1 || part.front() != '0');
    if (!isCanonical) return false;
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// The host of an http(s) URL after its "scheme://", as written; empty when there is none.
std::string_view credentialUrlHost(std::string_view authorityAndPath) {
  auto authority = authorityAndPath.substr(0, authorityAndPath.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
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
      equalsIgnoringAsciiCase(url.substr(0, kHttps.size()), kHttps)) {
    return !credentialUrlHost(url.substr(kHttps.size())).empty();
  }
  if (url.size() < kHttp.size() ||
      !equalsIgnoringAsciiCase(url.substr(0, kHttp.size()), kHttp)) {
    return false;
  }
  const auto host = credentialUrlHost(url.substr(kHttp.size()));
  return equalsIgnoringAsciiCase(host, "localhost") || host == "[::1]" ||
         isLoopbackIPv4Text(host);
}

}  // namespace brivel::platform
