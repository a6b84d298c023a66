/*
 * Holds the engine error as one payload out of a variant, with its text worked out up front. The
 * constructor passes the payload to describe(), gives the resulting text to the std::runtime_error
 * base and then keeps the payload for the queries. stopReason() and isRetryable() branch on
 * kind(), which is the variant's index cast to Kind, while requiresReauth() and retryAfter() look
 * for one payload type. Kind and the alternatives of Case must therefore stay in the same order.
 */
#include "agent/errors/agent_error.hpp"

#include "agent/errors/failure_display_text.hpp"
#include "agent/errors/retry_after.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Written out because a defaulted comparison would compare the bytes of the strings, not their
// canonical form.
bool operator==(const AgentError::ProviderInvalid& left, const AgentError::ProviderInvalid& right) {
  return platform::textEquals(left.message, right.message);
}

bool operator==(const AgentError::StreamProtocol& left, const AgentError::StreamProtocol& right) {
  return platform::textEquals(left.message, right.message);
}

bool operator==(const AgentError::ExtensionFailure& left,
                const AgentError::ExtensionFailure& right) {
  return platform::textEquals(left.message, right.message);
}

bool operator==(const AgentError::InternalError& left, const AgentError::InternalError& right) {
  return platform::textEquals(left.message, right.message);
}

// The base is initialised before case_, so describe() still reads value intact; only afterwards is
// it moved from.
AgentError::AgentError(Case value) : std::runtime_error(describe(value)), case_(std::move(value)) {}

AgentError AgentError::rateLimited(std::optional<double> retryAfter) {
  // Filtering before storing keeps text and payload in step: -5.0 becomes an absent wait, what()
  // reads "Rate limited" and retryAfter() is empty, yet the error stays retryable.
  return AgentError(RateLimited{usableRetryAfter(retryAfter)});
}

std::string AgentError::describe(const Case& value) {
  if (const auto* auth = std::get_if<AuthFailure>(&value)) return authFailureMessage(*auth);
  if (const auto* network = std::get_if<NetworkFailure>(&value))
    return networkFailureMessage(*network);
  if (const auto* limited = std::get_if<RateLimited>(&value)) {
    return rateLimitedMessage(limited->retryAfter);
  }
  if (const auto* invalid = std::get_if<ProviderInvalid>(&value)) {
    return "Invalid request: " + invalid->message;
  }
  if (const auto* protocol = std::get_if<StreamProtocol>(&value)) {
    return "Stream error: " + protocol->message;
  }
  if (const auto* overflow = std::get_if<ContextOverflow>(&value)) {
    return contextOverflowMessage(overflow->used, overflow->limit);
  }
  if (const auto* storage = std::get_if<StorageFailure>(&value))
    return storageFailureMessage(*storage);
  if (const auto* extension = std::get_if<ExtensionFailure>(&value)) {
    return "Extension failure: " + extension->message;
  }
  if (const auto* internal = std::get_if<InternalError>(&value)) {
    return "Internal error: " + internal->message;
  }
  // Cancelled has no test of its own and ends up here, as would a new alternative added without a
  // branch above.
  return "Cancelled";
}

StopReason AgentError::stopReason() const noexcept {
  return kind() == Kind::cancelled ? StopReason::aborted : StopReason::error;
}

bool AgentError::isRetryable() const noexcept {
  switch (kind()) {
    case Kind::network:
      // The network kind means that the variant holds a NetworkFailure, so the pointer is not null
      // here.
      return getIf<NetworkFailure>()->isRetryable();
    case Kind::rateLimited:
    case Kind::contextOverflow:
      return true;
    case Kind::auth:
    case Kind::providerInvalid:
    case Kind::streamProtocol:
    case Kind::storage:
    case Kind::extensionFailure:
    case Kind::internalError:
    case Kind::cancelled:
      return false;
  }
  return false;
}

bool AgentError::requiresReauth() const noexcept {
  const auto* auth = getIf<AuthFailure>();
  return auth != nullptr && auth->kind() != AuthFailure::Kind::quota;
}

std::optional<double> AgentError::retryAfter() const noexcept {
  const auto* limited = getIf<RateLimited>();
  return limited != nullptr ? limited->retryAfter : std::nullopt;
}

}  // namespace brivel::agent
