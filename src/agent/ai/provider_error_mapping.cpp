#include "agent/ai/provider_error_mapping.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/ai/context_overflow_text.hpp"
#include "agent/errors/server_error_message.hpp"
#include "platform/http/network_error.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kUnauthorized = 401;
constexpr int64_t kPaymentRequired = 402;
constexpr int64_t kTooManyRequestsStatus = 429;
constexpr int64_t kFirstClientError = 400;
constexpr int64_t kLastClientError = 499;
constexpr std::size_t kServerErrorBodyCharacters = 500;
// A server asking for a longer wait means "not soon": one day keeps that meaning while every
// later conversion to whole seconds or milliseconds stays far inside int64.
constexpr double kLongestRetryAfterHeaderSeconds = 24.0 * 60.0 * 60.0;

std::optional<double> parseSeconds(std::string_view text) {
  text = platform::trimWhitespace(text);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  // NaN fails both comparisons; infinities and negative waits are no wait at all.
  if (!std::isfinite(value) || !(value >= 0.0)) return std::nullopt;
  return value == 0.0 ? 0.0 : std::fmin(value, kLongestRetryAfterHeaderSeconds);
}

}  // namespace

std::optional<double> retryAfterFromHeaders(const std::vector<platform::HttpHeader>& headers) {
  for (const auto& header : headers) {
    if (!platform::isValidUtf8(header.name) || !platform::isValidUtf8(header.value)) continue;
    if (!platform::equalsIgnoringAsciiCase(header.name, "retry-after")) continue;
    if (auto seconds = parseSeconds(header.value)) return seconds;
  }
  return std::nullopt;
}

AgentError agentErrorFromHTTP(int64_t status, std::string_view body,
                              const std::vector<platform::HttpHeader>& headers) {
  // The body may be a whole page of JSON or HTML; the person reads only the vendor's reason.
  if (status == kUnauthorized) {
    return AgentError::auth(AuthFailure::rejected(serverErrorMessage(body).value_or("")));
  }
  if (status == kPaymentRequired) {
    return AgentError::auth(AuthFailure::quota(serverErrorMessage(body).value_or("")));
  }
  if (status == kTooManyRequestsStatus) {
    return AgentError::rateLimited(retryAfterFromHeaders(headers));
  }
  // A conversation too long for the model is no server fault: told apart, it can be compacted.
  if (status >= kFirstClientError && status <= kLastClientError) {
    if (auto overflow = contextOverflowFromErrorText(body)) return std::move(*overflow);
  }
  return AgentError::network(NetworkFailure::serverError(
      status, std::string(platform::prefixGraphemes(body, kServerErrorBodyCharacters))));
}

AgentError agentErrorFromNetworkError(const platform::NetworkError& error) {
  using Kind = platform::NetworkError::Kind;
  switch (error.kind()) {
    case Kind::timedOut:
      return AgentError::network(NetworkFailure::timeout());
    case Kind::cannotConnect:
    case Kind::connectionLost:
      return AgentError::network(NetworkFailure::connectionLost());
    case Kind::dnsFailure:
      return AgentError::network(NetworkFailure::dnsFailure(error.what()));
    case Kind::tlsFailure:
    case Kind::privateAddress:
    case Kind::unknown:
      return AgentError::network(NetworkFailure::unknown(error.what()));
  }
  assert(false && "unhandled NetworkError::Kind");
  return AgentError::network(NetworkFailure::unknown(error.what()));
}

}  // namespace brivel::agent
