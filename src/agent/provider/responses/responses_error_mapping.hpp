#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "platform/http/http_header.hpp"

namespace brivel::agent {

/// The wait a Responses error message names, as in "Please try again in 11.054s" or "in
/// 1m30s" (units h, m, s and ms, summed); none when it names no wait.
[[nodiscard]] std::optional<double> retryAfterFromResponsesMessage(std::string_view message);

/// The engine error of a failure the service reports by code, in the stream or in an error
/// body: "rate_limit_exceeded" is a rate limit with the message's wait, "insufficient_quota" an
/// exhausted quota and "context_length_exceeded" a context overflow with the counts its
/// message gives (neither retried as they stand), "server_error" a retryable server error (500).
/// None for any other code.
[[nodiscard]] std::optional<AgentError> responsesErrorForCode(
    const std::optional<std::string>& code, const std::string& message);

/// The engine error of a Responses reply whose status lies outside 200 to 299. A JSON error
/// body ({"error":{"message","type","code"}}) whose code or type is one of the above decides
/// first, so a quota reported with 429 is not taken for a rate limit; a 429 without a
/// Retry-After header takes the wait from the message. Everything else is agentErrorFromHTTP.
[[nodiscard]] AgentError responsesErrorFromHTTP(int64_t status, std::string_view body,
                                                const std::vector<platform::HttpHeader>& headers);

}  // namespace brivel::agent
