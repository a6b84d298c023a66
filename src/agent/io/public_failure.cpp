/*
 * Narrows internal errors to the failure that clients see. A thrown error enters through the
 * exception_ptr overload, which rethrows it to sort it by type and passes engine errors on to the
 * AgentError overload, where a switch over the kind picks the failure.
 */
#include "agent/io/public_failure.hpp"

#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::agent {
namespace {

// Shared by a null pointer and by a thrown object that is no std::exception, since neither has a
// text of its own.
constexpr auto kUnknownErrorDescription = "unknown error";

}  // namespace

AgentFailure publicFailure(const AgentError& error) {
  // Each dereferenced getIf relies on the kind matching the stored alternative, so a case must ask
  // for the type that belongs to its kind.
  switch (error.kind()) {
    case AgentError::Kind::auth: {
      const auto& auth = *error.getIf<AuthFailure>();
      // A quota refusal is stored inside the auth kind, so it has to be picked out before the
      // general auth return, or clients would see it as a sign-in problem.
      if (const auto* quota = auth.getIf<AuthFailure::Quota>()) {
        return AgentFailure::quota(quota->message);
      }
      return AgentFailure::auth(auth);
    }
    case AgentError::Kind::network:
      return AgentFailure::network(*error.getIf<NetworkFailure>());
    case AgentError::Kind::rateLimited:
      return AgentFailure::rateLimited(error.retryAfter());
    case AgentError::Kind::providerInvalid:
      return AgentFailure::provider(error.getIf<AgentError::ProviderInvalid>()->message,
                                    std::nullopt);
    case AgentError::Kind::streamProtocol:
      return AgentFailure::provider(error.getIf<AgentError::StreamProtocol>()->message,
                                    std::nullopt);
    case AgentError::Kind::contextOverflow: {
      const auto& overflow = *error.getIf<AgentError::ContextOverflow>();
      return AgentFailure::contextOverflow(overflow.used, overflow.limit);
    }
    case AgentError::Kind::storage:
      return AgentFailure::storage(*error.getIf<StorageFailure>());
    case AgentError::Kind::extensionFailure:
      return AgentFailure::internalError(error.getIf<AgentError::ExtensionFailure>()->message);
    case AgentError::Kind::internalError:
      return AgentFailure::internalError(error.getIf<AgentError::InternalError>()->message);
    case AgentError::Kind::cancelled:
      return AgentFailure::cancelled();
  }
  // Reached only when kind() yields a value that no case above lists, since each case returns.
  return AgentFailure::internalError(error.what());
}

AgentFailure publicFailure(const std::exception_ptr& error) {
  if (!error) return AgentFailure::internalError(kUnknownErrorDescription);
  try {
    // The handlers are tried in order, so the one for std::exception must stay below the specific
    // types: placed first, it would also take those derived from it.
    std::rethrow_exception(error);
  } catch (const AgentFailure& failure) {
    return failure;
  } catch (const AgentError& engineError) {
    return publicFailure(engineError);
  } catch (const platform::CancellationError&) {
    // Cancellation is its own exception type here rather than an engine error case; the
    // user asked for it, so it must not read as an internal fault.
    return AgentFailure::cancelled();
  } catch (const std::exception& other) {
    return AgentFailure::internalError(other.what(), error);
  } catch (...) {
    return AgentFailure::internalError(kUnknownErrorDescription);
  }
}

}  // namespace brivel::agent
