#pragma once

#include <exception>

#include "agent/io/agent_failure.hpp"

namespace brivel::agent {

class AgentError;

/// The public failure that an engine error reaches clients as. Every value is carried over
/// unchanged, except that a quota refusal of the credential becomes the top-level `quota`,
/// `providerInvalid` and `streamProtocol` become `provider` without a status code, and
/// `extensionFailure` becomes `internalError`. Retryability and the need to sign in again are
/// the same before and after. Pure; callable from any thread.
[[nodiscard]] AgentFailure publicFailure(const AgentError& error);

/// Any thrown error as a public failure, in this order: an AgentFailure unchanged, an
/// AgentError through the mapping above, a platform::CancellationError as `cancelled`, and
/// anything else as `internalError` with its what() and the error as its cause (or a fixed
/// text when it is no std::exception). A null pointer counts as an error without description.
[[nodiscard]] AgentFailure publicFailure(const std::exception_ptr& error);

}  // namespace brivel::agent
