#pragma once

#include <exception>
#include <string>

namespace brivel::agent {

/// The generic description of a caught error, the text the model reads when a tool call fails
/// and the message of the internal error a foreign failure of a run becomes. An AgentError is
/// shown as its case name with its fields (`internalError(message: "x")`, `cancelled`), never
/// its user-facing text; a cancellation as "CancellationError"; any other std::exception by its
/// what(), the only description C++ errors carry; anything else as "unknown error".
[[nodiscard]] std::string describeError(const std::exception_ptr& error);

}  // namespace brivel::agent
