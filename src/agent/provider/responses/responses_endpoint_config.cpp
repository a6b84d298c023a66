/*
 * Builds endpoint settings with or without a token and derives changed copies, leaving the
 * original endpoint untouched.
 */
#include "agent/provider/responses/responses_endpoint_config.hpp"

#include <utility>

namespace brivel::agent {

// Token comes before URL; both are strings, so swapped arguments still compile.
ResponsesEndpointConfig::ResponsesEndpointConfig(std::string token, std::string url,
                                                 bool sendsToken,
                                                 std::map<std::string, std::string> extra)
    : baseUrl(std::move(url)),
      authToken(std::move(token)),
      authHeader(sendsToken),
      headers(std::move(extra)) {}

// The token stays absent and authHeader keeps its default of false.
ResponsesEndpointConfig::ResponsesEndpointConfig(std::string url,
                                                 std::map<std::string, std::string> extra)
    : baseUrl(std::move(url)), headers(std::move(extra)) {}

ResponsesEndpointConfig ResponsesEndpointConfig::withHeader(const std::string& name,
                                                            const std::string& value) const {
  auto copy = *this;
  // Overwrites an existing value, where insert would keep the old one. Keys compare byte by byte,
  // so "Accept" and "accept" are two entries.
  copy.headers.insert_or_assign(name, value);
  return copy;
}

ResponsesEndpointConfig ResponsesEndpointConfig::withHeaders(
    const std::map<std::string, std::string>& extra) const {
  auto copy = *this;
  for (const auto& entry : extra) copy.headers.insert_or_assign(entry.first, entry.second);
  return copy;
}

}  // namespace brivel::agent
