#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The follow-up the user interface may offer beside a runtime diagnostic.
enum class AgentRuntimeDiagnosticAction { signIn, retry, compactContext };

[[nodiscard]] std::string_view toString(AgentRuntimeDiagnosticAction action);
/// The action whose raw text is exactly `text` (case-sensitive); none for any other.
[[nodiscard]] std::optional<AgentRuntimeDiagnosticAction> agentRuntimeDiagnosticActionFromString(
    std::string_view text);

void to_json(Json& json, AgentRuntimeDiagnosticAction action);
void from_json(const Json& json, AgentRuntimeDiagnosticAction& action);

}  // namespace brivel::agent
