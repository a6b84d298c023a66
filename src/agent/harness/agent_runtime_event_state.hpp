#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/harness/agent_runtime_diagnostic.hpp"
#include "agent/io/resource_diagnostic.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::agent {

/// What the app shows beside a session while it runs: streaming and compacting flags, the
/// latest unresolved failure, the model and reasoning level last announced and the resource
/// diagnostics last published. A plain value with no JSON form.
struct AgentRuntimeEventState {
  bool isStreaming = false;
  bool isCompacting = false;
  std::optional<AgentRuntimeDiagnostic> diagnostic;
  std::optional<Model> model;
  std::optional<ReasoningLevel> reasoningLevel;
  std::vector<ResourceDiagnostic> resourceDiagnostics;

  /// The diagnostic's message, when there is a diagnostic.
  [[nodiscard]] std::optional<std::string> error() const {
    if (!diagnostic) return std::nullopt;
    return diagnostic->message;
  }

  bool operator==(const AgentRuntimeEventState&) const = default;
};

}  // namespace brivel::agent
