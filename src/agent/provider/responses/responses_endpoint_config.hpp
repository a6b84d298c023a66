#pragma once

#include <map>
#include <optional>
#include <string>

namespace brivel::agent {

/// Where and how a Responses request is sent: the base URL (without "/responses"), the bearer
/// token, whether it goes in "Authorization", and further headers. Holds a credential: never
/// log it. A plain value.
struct ResponsesEndpointConfig {
  std::string baseUrl;
  std::optional<std::string> authToken;
  bool authHeader = false;
  /// Names are kept exactly as written; a later header of the same name replaces the value.
  std::map<std::string, std::string> headers;

  /// An endpoint that sends `token` as a bearer token unless `sendsToken` is false.
  ResponsesEndpointConfig(std::string token, std::string url, bool sendsToken = true,
                          std::map<std::string, std::string> extra = {});
  /// An endpoint without a credential.
  ResponsesEndpointConfig(std::string url, std::map<std::string, std::string> extra);

  /// A copy with `name` set to `value`, replacing an entry of exactly that name.
  [[nodiscard]] ResponsesEndpointConfig withHeader(const std::string& name,
                                                   const std::string& value) const;
  /// A copy with every entry of `extra` set as by withHeader.
  [[nodiscard]] ResponsesEndpointConfig withHeaders(
      const std::map<std::string, std::string>& extra) const;

  bool operator==(const ResponsesEndpointConfig&) const = default;
};

}  // namespace brivel::agent
