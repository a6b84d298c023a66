#include "agent/io/events/credential_header_redaction.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace brivel::agent {
namespace {

std::string toAsciiLower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char character) {
    return static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a'
                                                                  : character);
  });
  return lowered;
}

constexpr std::array<std::string_view, 3> kCredentialHeaderNames = {"authorization",
                                                                    "proxy-authorization",
                                                                    "cookie"};

// Vendor key headers vary ("x-api-key", "x-goog-api-key", "api-key", "x-auth-token"), so
// names are also matched by the words they contain.
constexpr std::array<std::string_view, 6> kCredentialNameParts = {
    "api-key", "apikey", "api_key", "token", "secret", "password"};

}  // namespace

bool isCredentialHeaderName(std::string_view name) {
  const auto lowered = toAsciiLower(name);
  if (std::find(kCredentialHeaderNames.begin(), kCredentialHeaderNames.end(), lowered) !=
      kCredentialHeaderNames.end()) {
    return true;
  }
  return std::any_of(kCredentialNameParts.begin(), kCredentialNameParts.end(),
                     [&lowered](std::string_view part) {
                       return lowered.find(part) != std::string::npos;
                     });
}

Model withCredentialHeadersRedacted(Model model) {
  if (!model.headers) return model;
  for (auto& [name, value] : *model.headers) {
    if (isCredentialHeaderName(name)) value = std::string(kRedactedHeaderValue);
  }
  return model;
}

}  // namespace brivel::agent
