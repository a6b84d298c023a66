/*
 * Compares network failures, decides which may be retried and converts them to and from JSON keyed
 * by case name. AgentError::isRetryable() relies on the decision made here for its network case.
 * Writing and reading share one name table, which is indexed by kind() and so must follow the
 * order of Kind and of the variant's alternatives.
 */
#include "agent/errors/network_failure.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Indexed by NetworkFailure::Kind.
constexpr std::array<std::string_view, 5> kNetworkFailureCaseNames = {
    "timeout", "connectionLost", "dnsFailure", "serverError", "unknown"};

constexpr int64_t kRequestTimeout = 408;
constexpr int64_t kTooManyRequests = 429;
constexpr int64_t kFirstServerStatus = 500;
// Inclusive upper bound: 500 and 599 are retryable, 499 and 600 are not.
constexpr int64_t kLastServerStatus = 599;

Json networkMessagePayload(const std::string& message) {
  auto payload = Json::object();
  platform::set(payload, "message", message);
  return payload;
}

}  // namespace

bool operator==(const NetworkFailure::DnsFailure& left, const NetworkFailure::DnsFailure& right) {
  return platform::textEquals(left.message, right.message);
}

bool operator==(const NetworkFailure::ServerError& left, const NetworkFailure::ServerError& right) {
  return left.status == right.status && platform::textEquals(left.body, right.body);
}

bool operator==(const NetworkFailure::Unknown& left, const NetworkFailure::Unknown& right) {
  return platform::textEquals(left.message, right.message);
}

bool NetworkFailure::isRetryable() const noexcept {
  const auto* reply = getIf<ServerError>();
  // No ServerError payload means one of the four transport cases, which have no status to judge
  // by.
  if (reply == nullptr) return true;
  return reply->status == kRequestTimeout || reply->status == kTooManyRequests ||
         (reply->status >= kFirstServerStatus && reply->status <= kLastServerStatus);
}

void to_json(Json& json, const NetworkFailure& failure) {
  const auto name = kNetworkFailureCaseNames[static_cast<std::size_t>(failure.kind())];
  if (const auto* dns = failure.getIf<NetworkFailure::DnsFailure>()) {
    json = platform::encodeCaseKeyed(name, networkMessagePayload(dns->message));
  } else if (const auto* reply = failure.getIf<NetworkFailure::ServerError>()) {
    auto payload = Json::object();
    platform::set(payload, "status", reply->status);
    // The body is optional on both sides: without one the stored form is
    // {"serverError":{"status":503}}, and from_json() reads it with optional() rather than
    // required(). An empty body is a different value from an absent one, so the two must not be
    // merged here.
    platform::setIfPresent(payload, "body", reply->body);
    json = platform::encodeCaseKeyed(name, std::move(payload));
  } else if (const auto* unknown = failure.getIf<NetworkFailure::Unknown>()) {
    json = platform::encodeCaseKeyed(name, networkMessagePayload(unknown->message));
  } else {
    // Only timeout and connectionLost get here, and neither has a payload.
    json = platform::encodeCaseKeyed(name);
  }
}

void from_json(const Json& json, NetworkFailure& failure) {
  const auto member = platform::decodeCaseKeyed(json, kNetworkFailureCaseNames);
  const auto& payload = member.payload;
  try {
    if (member.name == "timeout") {
      failure = NetworkFailure::timeout();
    } else if (member.name == "connectionLost") {
      failure = NetworkFailure::connectionLost();
    } else if (member.name == "dnsFailure") {
      failure = NetworkFailure::dnsFailure(platform::required<std::string>(payload, "message"));
    } else if (member.name == "serverError") {
      // Read in its own statement so that a bad status is reported before a bad body; as two
      // arguments of one call, their order would be unspecified.
      auto status = platform::required<int64_t>(payload, "status");
      failure =
          NetworkFailure::serverError(status, platform::optional<std::string>(payload, "body"));
    } else {
      // Takes the case named "unknown" and also any name not tested above, so a case added to the
      // table needs a branch before this one.
      failure = NetworkFailure::unknown(platform::required<std::string>(payload, "message"));
    }
  } catch (const platform::JsonDecodingError& error) {
    // The case name is known only once decodeCaseKeyed() has returned, which is why that call
    // stands outside the try block. When a payload read throws, failure has not been assigned yet
    // and keeps its earlier value.
    throw error.within(member.name);
  }
}

}  // namespace brivel::agent
