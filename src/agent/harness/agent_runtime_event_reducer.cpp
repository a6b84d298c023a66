/*
 * Folds agent events, one at a time, into a single runtime state. Start events raise the streaming
 * and compacting flags and the matching end events lower them. Failures of the different stages
 * share one diagnostic slot, so a later failure replaces an earlier one, and a started turn, a
 * prompt or a completed turn empties it. The result therefore depends on the order in which events
 * are applied.
 */
#include "agent/harness/agent_runtime_event_reducer.hpp"

#include <utility>

namespace brivel::agent {

bool AgentRuntimeEventReducer::apply(const AgentEvent& event) {
  using Case = AgentEvent::Case;
  switch (event.which()) {
    case Case::turnStarted:
      state_.isStreaming = true;
      state_.diagnostic.reset();
      return true;
    case Case::turnEnded: {
      state_.isStreaming = false;
      // The case label guarantees which payload is held, so getIf is dereferenced without a null
      // check here and in the cases below.
      const auto& reason = event.getIf<TurnEnded>()->reason;
      if (const auto* failure = reason.failureIf()) {
        // An aborted or interrupted turn takes neither branch, so a tool or model failure recorded
        // during it stays visible.
        setDiagnostic(AgentRuntimeDiagnosticSource::turn, *failure);
      } else if (reason.which() == TurnEndReason::Case::completed) {
        // A replay of durable events sees no turn starts: a later completed turn is what
        // shows that an earlier failure has been got past.
        state_.diagnostic.reset();
      }
      return true;
    }
    case Case::prompted:
      // Durable, unlike turnStarted, so a replayed branch clears old failures here too.
      state_.diagnostic.reset();
      return true;
    // Lowers the flag without touching the diagnostic, so a failure recorded by turnEnded
    // survives.
    case Case::turnSettled:
      state_.isStreaming = false;
      return true;
    case Case::branchChanged: {
      // Moved out first because reset() would clear them. The flags, diagnostic, model and
      // reasoning level do go back to their defaults.
      auto kept = std::move(state_.resourceDiagnostics);
      reset();
      state_.resourceDiagnostics = std::move(kept);
      return true;
    }
    case Case::llmCallFailed:
      setDiagnostic(AgentRuntimeDiagnosticSource::llm, event.getIf<LLMCallFailed>()->error);
      return true;
    case Case::toolCallExecutionCompleted:
      // A successful result still returns true but leaves an earlier diagnostic in place.
      if (const auto* failure = event.getIf<ToolCallExecutionCompleted>()->result.failureIf()) {
        setDiagnostic(AgentRuntimeDiagnosticSource::tool, *failure);
      }
      return true;
    case Case::compactStarted:
      state_.isCompacting = true;
      return true;
    case Case::compactCompleted:
      state_.isCompacting = false;
      return true;
    case Case::compactFailed:
      state_.isCompacting = false;
      setDiagnostic(AgentRuntimeDiagnosticSource::compaction, event.getIf<CompactFailed>()->error);
      return true;
    case Case::modelChanged:
      state_.model = event.getIf<ModelChanged>()->to;
      return true;
    case Case::reasoningChanged:
      state_.reasoningLevel = event.getIf<ReasoningChanged>()->level;
      return true;
    case Case::resourceDiagnosticsUpdated:
      state_.resourceDiagnostics = event.getIf<ResourceDiagnosticsUpdated>()->diagnostics;
      return true;
    case Case::commandFailed:
      setDiagnostic(AgentRuntimeDiagnosticSource::command, event.getIf<CommandFailed>()->failure);
      return true;
    case Case::sessionFailed:
      setDiagnostic(AgentRuntimeDiagnosticSource::session, event.getIf<SessionFailed>()->failure);
      return true;
    case Case::mailbox:
    case Case::llmCallStarted:
    case Case::llmCallCompleted:
    case Case::contentDelta:
    case Case::contentCompleted:
    case Case::reasoningDelta:
    case Case::reasoningCompleted:
    case Case::toolCallStarted:
    case Case::toolCallDelta:
    case Case::toolCallCompleted:
    case Case::toolCallExecutionUpdated:
    case Case::compactDelta:
    case Case::toolsChanged:
      return false;
  }
  return false;
}

void AgentRuntimeEventReducer::setDiagnostic(AgentRuntimeDiagnosticSource source,
                                             const AgentFailure& failure) {
  // No message, action or severity is passed, so the failure supplies the first two and the
  // severity is error.
  state_.diagnostic = AgentRuntimeDiagnostic::make(source, failure);
}

}  // namespace brivel::agent
