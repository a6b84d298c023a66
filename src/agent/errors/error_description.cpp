/*
 * Turns a caught exception into a diagnostic text. describeError() rethrows the pointer to find
 * the exception's type, and passes an AgentError on to describeAgentError(), which writes the case
 * name and its fields. Auth, network and storage payloads have several cases of their own, so
 * their shared display wording stands in for the fields.
 */
#include "agent/errors/error_description.hpp"

#include <fmt/format.h>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/failure_display_text.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::agent {
namespace {

std::string quoted(const std::string& text) { return fmt::format("\"{}\"", text); }

// An absent value is written as nil, so a known 1200 with no limit gives "contextOverflow(used:
// 1200, limit: nil)".
template <class T>
std::string optionalText(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : std::string("nil");
}

std::string describeAgentError(const AgentError& error) {
  switch (error.kind()) {
    case AgentError::Kind::auth:
      // The wording is wrapped in the case name, so a missing credential reads
      // auth("Authentication required"), unlike the bare text of what().
      return "auth(" + quoted(authFailureMessage(*error.getIf<AuthFailure>())) + ")";
    case AgentError::Kind::network:
      return "network(" + quoted(networkFailureMessage(*error.getIf<NetworkFailure>())) + ")";
    case AgentError::Kind::rateLimited:
      return "rateLimited(retryAfter: " +
             optionalText(error.getIf<AgentError::RateLimited>()->retryAfter) + ")";
    case AgentError::Kind::providerInvalid:
      return "providerInvalid(message: " +
             quoted(error.getIf<AgentError::ProviderInvalid>()->message) + ")";
    case AgentError::Kind::streamProtocol:
      return "streamProtocol(message: " +
             quoted(error.getIf<AgentError::StreamProtocol>()->message) + ")";
    case AgentError::Kind::contextOverflow: {
      const auto* overflow = error.getIf<AgentError::ContextOverflow>();
      return "contextOverflow(used: " + optionalText(overflow->used) +
             ", limit: " + optionalText(overflow->limit) + ")";
    }
    case AgentError::Kind::storage:
      return "storage(" + quoted(storageFailureMessage(*error.getIf<StorageFailure>())) + ")";
    case AgentError::Kind::extensionFailure:
      return "extensionFailure(message: " +
             quoted(error.getIf<AgentError::ExtensionFailure>()->message) + ")";
    case AgentError::Kind::internalError:
      return "internalError(message: " +
             quoted(error.getIf<AgentError::InternalError>()->message) + ")";
    case AgentError::Kind::cancelled:
      return "cancelled";
  }
  return "unknown error";
}

}  // namespace

std::string describeError(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so this test has to come first.
  if (!error) return "unknown error";
  // Handlers are tried in order. AgentError derives from std::exception through
  // std::runtime_error, so its handler must stay ahead of the general one, or its what() would be
  // returned instead of the case name and fields.
  try {
    std::rethrow_exception(error);
  } catch (const AgentError& agentError) {
    return describeAgentError(agentError);
  } catch (const platform::CancellationError&) {
    return "CancellationError";
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace brivel::agent
