#include "agent/io/events/credential_header_redaction.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace brivel::agent {
namespace {

// Lower-cased, with '_' read as '-': "X_API_KEY", "x-api-key" and "x_api_key" are one name.
std::string normalisedName(std::string_view text) {
  std::string normalised(text);
  std::transform(
      normalised.begin(), normalised.end(), normalised.begin(), [](unsigned char character) {
        if (character == '_') return '-';
        return static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a'
                                                                      : character);
      });
  return normalised;
}

constexpr std::array<std::string_view, 3> kCredentialHeaderNames = {
    "authorization", "proxy-authorization", "cookie"};

// Vendor key headers vary ("x-goog-api-key", "apikey", "x-auth-token", "x-client-secret"),
// so names are also matched by their last word. Only the whole last word: "X-Max-Tokens" or
// "X-Token-Budget" carry settings, and redacting them would change a stored model.
constexpr std::array<std::string_view, 4> kCredentialLastWords = {"key", "apikey", "token",
                                                                  "secret"};

// "X-Auth", "X-Auth-User", "X-Authentication": vendors put keys under every such name.
constexpr std::string_view kCredentialPrefix = "x-auth";

}  // namespace

bool isCredentialHeaderName(std::string_view name) {
  const auto normalised = normalisedName(name);
  const std::string_view text = normalised;
  if (std::find(kCredentialHeaderNames.begin(), kCredentialHeaderNames.end(), text) !=
      kCredentialHeaderNames.end()) {
    return true;
  }
  if (text.find("password") != std::string_view::npos) return true;
  if (text.starts_with(kCredentialPrefix)) return true;
  const auto lastHyphen = text.rfind('-');
  const auto lastWord = lastHyphen == std::string_view::npos ? text : text.substr(lastHyphen + 1);
  return std::find(kCredentialLastWords.begin(), kCredentialLastWords.end(), lastWord) !=
         kCredentialLastWords.end();
}

Model withCredentialHeadersRedacted(Model model) {
  if (!model.headers) return model;
  for (auto& [name, value] : *model.headers) {
    if (isCredentialHeaderName(name)) value = std::string(kRedactedHeaderValue);
  }
  return model;
}

}  // namespace brivel::agent
