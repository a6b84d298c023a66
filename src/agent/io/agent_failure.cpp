/*
 * Gives a failure its JSON form, its display text, its text-based equality and the answers to
 * whether a retry or a new sign-in applies. In JSON a failure is its case name with a payload
 * object; encodePayload and decodePayload must agree on the member names, and the name table must
 * follow the order of Kind. The display text is not written to JSON: the constructor derives it
 * from the case through describe.
 */
#include "agent/io/agent_failure.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "agent/errors/failure_display_text.hpp"
#include "agent/errors/retry_after.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Indexed by AgentFailure::Kind.
constexpr std::array<std::string_view, 11> kAgentFailureCaseNames = {
    "cancelled", "auth", "network",        "rateLimited", "quota",        "contextOverflow",
    "provider",  "tool", "invalidCommand", "storage",     "internalError"};

// The one text comparison behind the equality operators below, so that platform::textEquals
// decides for all of them when two strings count as equal.
bool sameText(const std::string& left, const std::string& right) {
  return platform::textEquals(left, std::string_view(right));
}

// Auth, network, invalidCommand, storage and internalError put their single value under "_0"; the
// other cases with data use named members. Cancelled matches no branch and keeps the empty object.
Json encodePayload(const AgentFailure& failure) {
  auto payload = Json::object();
  if (const auto* auth = failure.getIf<AuthFailure>()) {
    platform::set(payload, "_0", *auth);
  } else if (const auto* network = failure.getIf<NetworkFailure>()) {
    platform::set(payload, "_0", *network);
  } else if (const auto* limited = failure.getIf<AgentFailure::RateLimited>()) {
    // An absent value leaves the member out altogether, and decodePayload reads it back with
    // optional, so a missing retryAfter is valid input.
    platform::setIfPresent(payload, "retryAfter", limited->retryAfter);
  } else if (const auto* quota = failure.getIf<AgentFailure::Quota>()) {
    platform::set(payload, "message", quota->message);
  } else if (const auto* overflow = failure.getIf<AgentFailure::ContextOverflow>()) {
    platform::setIfPresent(payload, "used", overflow->used);
    platform::setIfPresent(payload, "limit", overflow->limit);
  } else if (const auto* provider = failure.getIf<AgentFailure::Provider>()) {
    platform::set(payload, "message", provider->message);
    platform::setIfPresent(payload, "statusCode", provider->statusCode);
  } else if (const auto* tool = failure.getIf<AgentFailure::Tool>()) {
    platform::set(payload, "name", tool->name);
    platform::set(payload, "message", tool->message);
  } else if (const auto* invalid = failure.getIf<AgentFailure::InvalidCommand>()) {
    platform::set(payload, "_0", invalid->reason);
  } else if (const auto* storage = failure.getIf<StorageFailure>()) {
    platform::set(payload, "_0", *storage);
  } else if (const auto* internal = failure.getIf<AgentFailure::InternalError>()) {
    platform::set(payload, "_0", internal->description);
  }
  return payload;
}

// Reads the members encodePayload writes. A decoding error leaves here without the case name,
// which from_json adds.
AgentFailure decodePayload(AgentFailure::Kind kind, const Json& payload) {
  using platform::optional;
  using platform::required;
  switch (kind) {
    case AgentFailure::Kind::cancelled:
      return AgentFailure::cancelled();
    case AgentFailure::Kind::auth:
      return AgentFailure::auth(required<AuthFailure>(payload, "_0"));
    case AgentFailure::Kind::network:
      return AgentFailure::network(required<NetworkFailure>(payload, "_0"));
    case AgentFailure::Kind::rateLimited:
      return AgentFailure::rateLimited(optional<double>(payload, "retryAfter"));
    case AgentFailure::Kind::quota:
      return AgentFailure::quota(required<std::string>(payload, "message"));
    case AgentFailure::Kind::contextOverflow: {
      // Reading this member in its own statement fixes the order: function arguments are evaluated
      // in unspecified order, so with two bad members the one reported first could otherwise vary.
      // The provider and tool cases do the same.
      auto used = optional<int64_t>(payload, "used");
      return AgentFailure::contextOverflow(used, optional<int64_t>(payload, "limit"));
    }
    case AgentFailure::Kind::provider: {
      auto message = required<std::string>(payload, "message");
      return AgentFailure::provider(std::move(message), optional<int64_t>(payload, "statusCode"));
    }
    case AgentFailure::Kind::tool: {
      auto name = required<std::string>(payload, "name");
      return AgentFailure::tool(std::move(name), required<std::string>(payload, "message"));
    }
    case AgentFailure::Kind::invalidCommand:
      return AgentFailure::invalidCommand(required<std::string>(payload, "_0"));
    case AgentFailure::Kind::storage:
      return AgentFailure::storage(required<StorageFailure>(payload, "_0"));
    case AgentFailure::Kind::internalError:
      return AgentFailure::internalError(required<std::string>(payload, "_0"));
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enum.
  return AgentFailure::cancelled();
}

}  // namespace

bool operator==(const AgentFailure::Quota& left, const AgentFailure::Quota& right) {
  return sameText(left.message, right.message);
}

bool operator==(const AgentFailure::Provider& left, const AgentFailure::Provider& right) {
  // Two absent status codes are equal, while an absent one differs from any present one, even when
  // the messages match.
  return sameText(left.message, right.message) && left.statusCode == right.statusCode;
}

bool operator==(const AgentFailure::Tool& left, const AgentFailure::Tool& right) {
  return sameText(left.name, right.name) && sameText(left.message, right.message);
}

bool operator==(const AgentFailure::InvalidCommand& left,
                const AgentFailure::InvalidCommand& right) {
  return sameText(left.reason, right.reason);
}

bool operator==(const AgentFailure::InternalError& left, const AgentFailure::InternalError& right) {
  return sameText(left.description, right.description);
}

// The base class is initialised before case_, so describe reads value before it is moved from. For
// the same reason describe must work from its argument alone and not from case_.
AgentFailure::AgentFailure(Case value)
    : std::runtime_error(describe(value)), case_(std::move(value)) {}

AgentFailure AgentFailure::rateLimited(std::optional<double> retryAfter) {
  // Decoded failures pass through usableRetryAfter too, because decodePayload builds this case
  // with the same factory.
  return AgentFailure(RateLimited{usableRetryAfter(retryAfter)});
}

// The variant holds one alternative at a time, so the order of the tests does not affect the
// result. Cancelled has no test of its own and falls through to the last line; a new case without
// a branch here would also read "Cancelled".
std::string AgentFailure::describe(const Case& value) {
  if (const auto* auth = std::get_if<AuthFailure>(&value)) return authFailureMessage(*auth);
  if (const auto* network = std::get_if<NetworkFailure>(&value)) {
    return networkFailureMessage(*network);
  }
  if (const auto* limited = std::get_if<RateLimited>(&value)) {
    return rateLimitedMessage(limited->retryAfter);
  }
  if (const auto* quota = std::get_if<Quota>(&value)) return "Quota exceeded: " + quota->message;
  if (const auto* overflow = std::get_if<ContextOverflow>(&value)) {
    return contextOverflowMessage(overflow->used, overflow->limit);
  }
  if (const auto* provider = std::get_if<Provider>(&value)) {
    // With status 503 and message "busy" the text is "Provider error (503): busy"; without a
    // status the parentheses are dropped.
    if (provider->statusCode) {
      return fmt::format("Provider error ({}): {}", *provider->statusCode, provider->message);
    }
    return "Provider error: " + provider->message;
  }
  if (const auto* tool = std::get_if<Tool>(&value)) {
    return fmt::format("Tool {} failed: {}", tool->name, tool->message);
  }
  if (const auto* invalid = std::get_if<InvalidCommand>(&value)) {
    return "Invalid command: " + invalid->reason;
  }
  if (const auto* storage = std::get_if<StorageFailure>(&value)) {
    return storageFailureMessage(*storage);
  }
  if (const auto* internal = std::get_if<InternalError>(&value)) {
    return "Internal error: " + internal->description;
  }
  return "Cancelled";
}

bool AgentFailure::isRetryable() const noexcept {
  // Listing each kind without a default lets the compiler warn when a new one is not handled. Only
  // a network failure looks at its payload; a provider failure gives false whatever its status
  // code.
  switch (kind()) {
    case Kind::network:
      return getIf<NetworkFailure>()->isRetryable();
    case Kind::rateLimited:
    case Kind::contextOverflow:
      return true;
    case Kind::cancelled:
    case Kind::auth:
    case Kind::quota:
    case Kind::provider:
    case Kind::tool:
    case Kind::invalidCommand:
    case Kind::storage:
    case Kind::internalError:
      return false;
  }
  return false;
}

bool AgentFailure::requiresReauth() const noexcept {
  const auto* auth = getIf<AuthFailure>();
  // An auth failure of kind quota is excluded. The separate AgentFailure::Quota case holds no
  // AuthFailure, so it gives false as well.
  return auth != nullptr && auth->kind() != AuthFailure::Kind::quota;
}

void to_json(Json& json, const AgentFailure& failure) {
  // The kind's numeric value picks the name, so reordering either the enum or the table would
  // write failures under the wrong case.
  json = platform::encodeCaseKeyed(kAgentFailureCaseNames[static_cast<std::size_t>(failure.kind())],
                                   encodePayload(failure));
}

void from_json(const Json& json, AgentFailure& failure) {
  const auto member = platform::decodeCaseKeyed(json, kAgentFailureCaseNames);
  // The position of the matching name becomes the Kind: "quota" is found at index 4 and cast to
  // the enumerator with that value.
  for (std::size_t index = 0; index < kAgentFailureCaseNames.size(); ++index) {
    if (member.name != kAgentFailureCaseNames[index]) continue;
    try {
      // The assignment happens only after decodePayload has returned, so a payload that fails to
      // decode leaves failure with its earlier value.
      failure = decodePayload(static_cast<AgentFailure::Kind>(index), member.payload);
    } catch (const platform::JsonDecodingError& error) {
      // Adds the case name to the error's path, so that it tells which case's payload was bad.
      throw error.within(member.name);
    }
    return;
  }
}

}  // namespace brivel::agent
