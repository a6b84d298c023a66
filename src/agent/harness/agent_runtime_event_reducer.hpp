#pragma once

#include "agent/harness/agent_runtime_event_state.hpp"
#include "agent/io/events/agent_event.hpp"

namespace brivel::agent {

/// Folds a session's public events, in delivery order, into its runtime state. Pure: no I/O,
/// clock or threads. A value owned by one caller (the session driver, on the main thread);
/// copies evolve independently.
class AgentRuntimeEventReducer {
 public:
  [[nodiscard]] AgentRuntimeEventState currentState() const { return state_; }
  /// Back to the default state, resource diagnostics included.
  void reset() { state_ = {}; }
  /// Never fails. Gives whether the event is of a kind the state follows; the others (content,
  /// reasoning and tool deltas above all) leave it as it is.
  bool apply(const AgentEvent& event);

 private:
  void setDiagnostic(AgentRuntimeDiagnosticSource source, const AgentFailure& failure);

  AgentRuntimeEventState state_;
};

}  // namespace brivel::agent
