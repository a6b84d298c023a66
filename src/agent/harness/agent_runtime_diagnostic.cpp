/*
 * Builds runtime diagnostics from failures and converts them to and from JSON. Creation settles
 * the text and the follow-up at once, taking from the failure whatever the caller left out, so the
 * encoded form carries the results. Decoding restores those stored values and does not work them
 * out again.
 */
#include "agent/harness/agent_runtime_diagnostic.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

AgentRuntimeDiagnostic AgentRuntimeDiagnostic::make(
    AgentRuntimeDiagnosticSource source, AgentFailure failure, std::optional<std::string> message,
    std::optional<AgentRuntimeDiagnosticAction> action, ResourceDiagnosticSeverity severity) {
  auto text = message ? std::move(*message) : failure.displayMessage();
  const auto chosen = action ? action : suggestedRuntimeAction(failure);
  // The text and the action must be worked out above this line, because `failure` is moved here
  // and could no longer be asked.
  return AgentRuntimeDiagnostic{source, severity, std::move(text), std::move(failure), chosen};
}

std::optional<AgentRuntimeDiagnosticAction> suggestedRuntimeAction(const AgentFailure& failure) {
  // Tested before the kind, so a failure that needs a new sign-in gives signIn even if its kind
  // would give retry.
  if (failure.requiresReauth()) return AgentRuntimeDiagnosticAction::signIn;
  switch (failure.kind()) {
    case AgentFailure::Kind::network:
    case AgentFailure::Kind::rateLimited:
      return AgentRuntimeDiagnosticAction::retry;
    case AgentFailure::Kind::contextOverflow:
      return AgentRuntimeDiagnosticAction::compactContext;
    // These kinds are listed without a default label, so a compiler that checks enum switches can
    // point here when a kind is added.
    case AgentFailure::Kind::cancelled:
    case AgentFailure::Kind::auth:
    case AgentFailure::Kind::quota:
    case AgentFailure::Kind::provider:
    case AgentFailure::Kind::tool:
    case AgentFailure::Kind::invalidCommand:
    case AgentFailure::Kind::storage:
    case AgentFailure::Kind::internalError:
      return std::nullopt;
  }
  return std::nullopt;
}

void to_json(Json& json, const AgentRuntimeDiagnostic& diagnostic) {
  json = Json::object();
  platform::set(json, "source", diagnostic.source);
  platform::set(json, "severity", diagnostic.severity);
  platform::set(json, "message", diagnostic.message);
  platform::set(json, "failure", diagnostic.failure);
  platform::setIfPresent(json, "action", diagnostic.action);
}

void from_json(const Json& json, AgentRuntimeDiagnostic& diagnostic) {
  platform::requireObject(json);
  diagnostic.source = platform::required<AgentRuntimeDiagnosticSource>(json, "source");
  diagnostic.severity = platform::required<ResourceDiagnosticSeverity>(json, "severity");
  diagnostic.message = platform::required<std::string>(json, "message");
  diagnostic.failure = platform::required<AgentFailure>(json, "failure");
  diagnostic.action = platform::optional<AgentRuntimeDiagnosticAction>(json, "action");
}

}  // namespace brivel::agent
