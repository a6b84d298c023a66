#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "platform/http/http_header.hpp"

namespace brivel::platform {
class NetworkError;
}

namespace brivel::agent {

/// The engine error of a model reply whose status lies outside 200 to 299; `body` is as much of
/// the reply as the caller read. 401 is a rejected credential and 402 an exhausted quota, both
/// with the whole body; 429 is a rate limit with the Retry-After wait; another 4xx whose body
/// reports a context overflow (see contextOverflowFromErrorText) is that overflow; every other
/// status is a server error with the status and the first 500 user-perceived characters of the
/// body. Of those, only 408 and the 5xx statuses are retryable (see
/// NetworkFailure::isRetryable).
[[nodiscard]] AgentError agentErrorFromHTTP(int64_t status, std::string_view body,
                                            const std::vector<platform::HttpHeader>& headers);

/// The wait in seconds named by the first Retry-After field (any capitalisation) whose value,
/// trimmed, is a decimal number. Only a finite, non-negative number counts; an HTTP date, a
/// non-number or a negative wait is skipped, and a huge wait is clamped to one day. A field
/// whose name or value is not UTF-8 text is skipped.
[[nodiscard]] std::optional<double> retryAfterFromHeaders(
    const std::vector<platform::HttpHeader>& headers);

/// The engine error of a transport failure: always a `network` error. A time-out stays a
/// time-out; a lost or impossible connection is a lost connection; a host that was not found
/// is a DNS failure and anything else an unknown failure, both with the error's text.
/// Cancellation is not a transport failure: it arrives as platform::CancellationError.
[[nodiscard]] AgentError agentErrorFromNetworkError(const platform::NetworkError& error);

}  // namespace brivel::agent
