#include "agent/harness/agent_runtime_event_reducer.hpp"

#include <utility>

namespace brivel::agent {

void AgentRuntimeEventReducer::apply(const AgentEvent& event) {
  using Case = AgentEvent::Case;
  switch (event.which()) {
    case Case::turnStarted:
      state_.isStreaming = true;
      state_.diagnostic.reset();
      return;
    case Case::turnEnded: {
      state_.isStreaming = false;
      const auto& reason = event.getIf<TurnEnded>()->reason;
      if (const auto* failure = reason.failureIf()) {
        setDiagnostic(AgentRuntimeDiagnosticSource::turn, *failure);
      } else if (reason.which() == TurnEndReason::Case::completed) {
        // A replay of durable events sees no turn starts: a later completed turn is what
        // shows that an earlier failure has been got past.
        state_.diagnostic.reset();
      }
      return;
    }
    case Case::prompted:
      // Durable, unlike turnStarted, so a replayed branch clears old failures here too.
      state_.diagnostic.reset();
      return;
    case Case::turnSettled:
      state_.isStreaming = false;
      return;
    case Case::branchChanged: {
      auto kept = std::move(state_.resourceDiagnostics);
      reset();
      state_.resourceDiagnostics = std::move(kept);
      return;
    }
    case Case::llmCallFailed:
      setDiagnostic(AgentRuntimeDiagnosticSource::llm, event.getIf<LLMCallFailed>()->error);
      return;
    case Case::toolCallExecutionCompleted:
      if (const auto* failure = event.getIf<ToolCallExecutionCompleted>()->result.failureIf()) {
        setDiagnostic(AgentRuntimeDiagnosticSource::tool, *failure);
      }
      return;
    case Case::compactStarted:
      state_.isCompacting = true;
      return;
    case Case::compactCompleted:
      state_.isCompacting = false;
      return;
    case Case::compactFailed:
      state_.isCompacting = false;
      setDiagnostic(AgentRuntimeDiagnosticSource::compaction, event.getIf<CompactFailed>()->error);
      return;
    case Case::modelChanged:
      state_.model = event.getIf<ModelChanged>()->to;
      return;
    case Case::reasoningChanged:
      state_.reasoningLevel = event.getIf<ReasoningChanged>()->level;
      return;
    case Case::resourceDiagnosticsUpdated:
      state_.resourceDiagnostics = event.getIf<ResourceDiagnosticsUpdated>()->diagnostics;
      return;
    case Case::commandFailed:
      setDiagnostic(AgentRuntimeDiagnosticSource::command, event.getIf<CommandFailed>()->failure);
      return;
    case Case::sessionFailed:
      setDiagnostic(AgentRuntimeDiagnosticSource::session, event.getIf<SessionFailed>()->failure);
      return;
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
      return;
  }
}

void AgentRuntimeEventReducer::setDiagnostic(AgentRuntimeDiagnosticSource source,
                                             const AgentFailure& failure) {
  state_.diagnostic = AgentRuntimeDiagnostic::make(source, failure);
}

}  // namespace brivel::agent
