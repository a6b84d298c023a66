/*
 * Maps failures of the Responses service to AgentError, from a code met in the stream or from a
 * whole HTTP reply. Both ways share one table of codes; the HTTP way first reads the code and
 * message out of the JSON body and falls back to the general status mapping. Waits for rate limits
 * are parsed from the message's prose.
 */
#include "agent/provider/responses/responses_error_mapping.hpp"

#include <cctype>
#include <charconv>
#include <cstddef>
#include <system_error>

#include "agent/ai/context_overflow_text.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/errors/server_error_message.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kResponsesTooManyRequests = 429;
constexpr int64_t kResponsesServerErrorStatus = 500;
constexpr std::string_view kTryAgainIn = "try again in ";

// The cast matters because isdigit is undefined for negative char values, which non-ASCII bytes
// can have.
bool isResponsesDigit(char character) {
  return std::isdigit(static_cast<unsigned char>(character)) != 0 || character == '.';
}

// The code of an error body, or its type where the code is null ("insufficient_quota" comes
// both ways), and its message.
struct ResponsesErrorBody {
  std::optional<std::string> code;
  std::string message;
};

std::optional<ResponsesErrorBody> readResponsesErrorBody(std::string_view body) {
  try {
    const auto json = platform::parseJson(body);
    const auto* error = json.is_object() ? platform::findMember(json, "error") : nullptr;
    if (error == nullptr || !error->is_object()) return std::nullopt;
    ResponsesErrorBody result;
    const auto* message = platform::findMember(*error, "message");
    if (message != nullptr && message->is_string()) result.message = message->get<std::string>();
    // "code" goes first and the loop stops at the first text the table knows. With a null code and
    // type "insufficient_quota" the type is used; if neither is known, the last string read stays.
    for (const auto* key : {"code", "type"}) {
      const auto* member = platform::findMember(*error, key);
      if (member == nullptr || !member->is_string()) continue;
      result.code = member->get<std::string>();
      if (responsesErrorForCode(result.code, result.message)) break;
    }
    return result;
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<double> retryAfterFromResponsesMessage(std::string_view message) {
  std::size_t start = std::string_view::npos;
  // Adding the phrase length on the left avoids the unsigned wraparound that a subtraction would
  // give for a message shorter than the phrase.
  for (std::size_t index = 0; index + kTryAgainIn.size() <= message.size(); ++index) {
    if (platform::equalsIgnoringAsciiCase(message.substr(index, kTryAgainIn.size()), kTryAgainIn)) {
      start = index + kTryAgainIn.size();
      break;
    }
  }
  if (start == std::string_view::npos) return std::nullopt;
  auto rest = message.substr(start);
  double seconds = 0.0;
  bool hasPart = false;
  // Sums number and unit pairs: "1m30s" gives 60 + 30 = 90. In "11.054s." the final full stop
  // passes the digit test but fails to parse, which ends the loop with 11.054 kept.
  while (!rest.empty() && isResponsesDigit(rest.front())) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc()) break;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    double unit = 0.0;
    // Must be tested before "m": "250ms" is 0.25 seconds, but would otherwise read as 250 minutes.
    if (rest.starts_with("ms")) {
      unit = 0.001;
      rest.remove_prefix(2);
    } else if (rest.starts_with("s")) {
      unit = 1.0;
      rest.remove_prefix(1);
    } else if (rest.starts_with("m")) {
      unit = 60.0;
      rest.remove_prefix(1);
    } else if (rest.starts_with("h")) {
      unit = 3600.0;
      rest.remove_prefix(1);
    } else {
      break;
    }
    seconds += value * unit;
    hasPart = true;
  }
  if (!hasPart) return std::nullopt;
  return seconds;
}

std::optional<AgentError> responsesErrorForCode(const std::optional<std::string>& code,
                                                const std::string& message) {
  if (!code) return std::nullopt;
  if (*code == "rate_limit_exceeded") {
    return AgentError::rateLimited(retryAfterFromResponsesMessage(message));
  }
  if (*code == "insufficient_quota") {
    return AgentError::auth(AuthFailure::quota(serverErrorMessage(message).value_or("")));
  }
  if (*code == "context_length_exceeded") {
    // The code says what happened; the counts are in the text, where it gives them.
    return contextOverflowFromErrorText(message).value_or(
        AgentError::contextOverflow(std::nullopt, std::nullopt));
  }
  if (*code == "server_error") {
    return AgentError::network(NetworkFailure::serverError(kResponsesServerErrorStatus, message));
  }
  return std::nullopt;
}

AgentError responsesErrorFromHTTP(int64_t status, std::string_view body,
                                  const std::vector<platform::HttpHeader>& headers) {
  const auto parsed = readResponsesErrorBody(body);
  // "server_error" is left to the general mapping below, which receives the real status, whereas
  // the table would put 500 in its place.
  if (parsed && parsed->code && *parsed->code != "server_error") {
    if (auto error = responsesErrorForCode(parsed->code, parsed->message)) {
      // A rate limit is not returned here, so that a Retry-After header can take precedence over
      // the wait in the message.
      if (error->kind() != AgentError::Kind::rateLimited) return *error;
    }
  }
  // Needs only a readable error object, not a known code; the wait is still none when the message
  // names none.
  if (status == kResponsesTooManyRequests && !retryAfterFromHeaders(headers) && parsed) {
    return AgentError::rateLimited(retryAfterFromResponsesMessage(parsed->message));
  }
  return agentErrorFromHTTP(status, body, headers);
}

}  // namespace brivel::agent
