#pragma once

#include <optional>
#include <string>

#include "agent/harness/agent_runtime_diagnostic_action.hpp"
#include "agent/harness/agent_runtime_diagnostic_source.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/resource_diagnostic_severity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The one failure report of a session's runtime state: the stage that failed, how severe,
/// the text shown, the failure itself and an optional follow-up. A plain value.
struct AgentRuntimeDiagnostic {
  AgentRuntimeDiagnosticSource source = AgentRuntimeDiagnosticSource::session;
  ResourceDiagnosticSeverity severity = ResourceDiagnosticSeverity::error;
  std::string message;
  AgentFailure failure;
  std::optional<AgentRuntimeDiagnosticAction> action;

  /// A diagnostic of `failure`: an absent message becomes the failure's display text (an
  /// empty one stays), an absent action the one the failure suggests (which may be none).
  [[nodiscard]] static AgentRuntimeDiagnostic make(
      AgentRuntimeDiagnosticSource source, AgentFailure failure,
      std::optional<std::string> message = std::nullopt,
      std::optional<AgentRuntimeDiagnosticAction> action = std::nullopt,
      ResourceDiagnosticSeverity severity = ResourceDiagnosticSeverity::error);

  bool operator==(const AgentRuntimeDiagnostic&) const = default;
};

/// What the user can do about `failure`: sign in again, retry, compact the context, or none.
[[nodiscard]] std::optional<AgentRuntimeDiagnosticAction> suggestedRuntimeAction(
    const AgentFailure& failure);

/// Decoding stores the values as read: it fills in neither the message nor the action.
void to_json(Json& json, const AgentRuntimeDiagnostic& diagnostic);
void from_json(const Json& json, AgentRuntimeDiagnostic& diagnostic);

}  // namespace brivel::agent
