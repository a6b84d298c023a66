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

constexpr std::array<std::string_view, 4> kCredentialHeaderNames = {
    "authorization", "proxy-authorization", "cookie", "x-api-key"};

// Vendor key headers vary ("x-goog-api-key", "api-key", "x-auth-token", "x-client-secret"),
// so names are also matched by their last word. Only the last word: "X-Max-Tokens" or
// "X-Token-Budget" carry settings, and redacting them would change a stored model.
constexpr std::array<std::string_view, 3> kCredentialNameEndings = {"-key", "-token", "-secret"};

}  // namespace

bool isCredentialHeaderName(std::string_view name) {
  const auto lowered = toAsciiLower(name);
  if (std::find(kCredentialHeaderNames.begin(), kCredentialHeaderNames.end(), lowered) !=
      kCredentialHeaderNames.end()) {
    return true;
  }
  if (lowered.find("password") != std::string::npos) return true;
  return std::any_of(
      kCredentialNameEndings.begin(), kCredentialNameEndings.end(),
      [&lowered](std::string_view ending) { return std::string_view(lowered).ends_with(ending); });
}

Model withCredentialHeadersRedacted(Model model) {
  if (!model.headers) return model;
  for (auto& [name, value] : *model.headers) {
    if (isCredentialHeaderName(name)) value = std::string(kRedactedHeaderValue);
  }
  return model;
}

}  // namespace brivel::agent
