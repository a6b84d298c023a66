/*
 * Takes a link apart from left to right, cutting scheme, authority and path off a shrinking view
 * while the full text is kept in url. The log text is rebuilt from the parsed pieces, never from
 * url.
 */
#include "app/core/deep_link.hpp"

namespace brivel::app {

namespace {

bool isSchemeCharacter(char character, bool first) {
  const bool isLetter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
  if (first) return isLetter;
  return isLetter || (character >= '0' && character <= '9') || character == '+' ||
         character == '-' || character == '.';
}

}  // namespace

std::optional<DeepLink> DeepLink::parse(std::string_view text) {
  if (text.empty() || text.size() > kMaxLength) return std::nullopt;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    // Compared as unsigned, because bytes from 0x80 up would be negative in a signed char and
    // UTF-8 text would be refused.
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  DeepLink link;
  link.url = std::string(text);
  std::string_view rest = text;
  // Text without a colon, or starting with one, is kept without a scheme. "/a:b" is refused, since
  // "/" cannot be in a scheme.
  if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
    bool isScheme = true;
    for (std::size_t index = 0; index < colon; ++index) {
      isScheme = isScheme && isSchemeCharacter(rest[index], index == 0);
    }
    if (!isScheme) return std::nullopt;
    link.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The path ends where the query or the fragment begins.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // After the scheme, "//settings/providers" gives host "settings" and path "/providers"; a port
  // would stay in the host.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto pathStart = rest.find('/');
    auto authority = rest.substr(0, pathStart);
    // Credentials before the host are neither kept nor logged.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    if (!authority.empty()) link.host = std::string(authority);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }
  link.path = std::string(rest);
  return link;
}

std::string DeepLink::logDescription() const {
  return scheme.value_or("") + "://" + host.value_or("") + path;
}

}  // namespace brivel::app
