#pragma once

#include "agent/ai/sse_pump.hpp"

namespace brivel::platform {
class CancellationSignal;
}

namespace brivel::agent {

/// Reads a provider's streamed reply body to its end with `pumpSSE`, handing every event to
/// `onEvent`. True when the reply ended by cancellation: the pump stopped for it, or `signal`
/// had fired by the end. A failed transfer is thrown as the AgentError the providers report
/// for it; the handler's own errors pass through.
[[nodiscard]] bool pumpReplyEvents(const SSEByteSource& body, const SSEEventHandler& onEvent,
                                   platform::CancellationSignal& signal);

}  // namespace brivel::agent
