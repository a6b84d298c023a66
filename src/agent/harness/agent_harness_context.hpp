#pragma once

#include <memory>

#include "agent/harness/harness_state.hpp"
#include "agent/harness/operation_state.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ExecutionEnv;

/// A snapshot of a harness handed to hook handlers and to the harness's resources and
/// turn-context providers: copies of its state and operation state as they were when it was
/// made. Only `env` and `signal` are shared with the live harness, so cancelling the run also
/// cancels the context's signal. A plain value; any thread may read it.
struct AgentHarnessContext {
  /// The harness's execution environment (an interface to the machine, shared, never null).
  std::shared_ptr<ExecutionEnv> env;
  HarnessState state;
  OperationState operation;
  /// The cancellation signal of the work that asked; null where there is none (the
  /// should-stop-after-turn and session-before-compact hooks, for instance).
  std::shared_ptr<platform::CancellationSignal> signal;
};

}  // namespace brivel::agent
