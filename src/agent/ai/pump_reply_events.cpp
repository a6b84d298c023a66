/*
 * Wraps `pumpSSE` for providers, turning transport failures into engine errors and the outcome
 * into a single cancelled flag.
 */
#include "agent/ai/pump_reply_events.hpp"

#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/sse_pump_outcome.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/network_error.hpp"

namespace brivel::agent {

bool pumpReplyEvents(const SSEByteSource& body, const SSEEventHandler& onEvent,
                     platform::CancellationSignal& signal) {
  SSEPumpOutcome outcome = SSEPumpOutcome::completed;
  try {
    outcome = pumpSSE(body, onEvent, signal);
  } catch (const platform::NetworkError& error) {
    throw agentErrorFromNetworkError(error);
  }
  // The signal is asked again because it may fire while the pump delivers its last events, after
  // the outcome was settled.
  return outcome == SSEPumpOutcome::cancelled || signal.isCancelled();
}

}  // namespace brivel::agent
