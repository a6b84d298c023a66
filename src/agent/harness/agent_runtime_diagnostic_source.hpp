#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The stage of a run that failed, stored and shown by its raw text.
enum class AgentRuntimeDiagnosticSource { turn, llm, tool, command, session, compaction };

[[nodiscard]] std::string_view toString(AgentRuntimeDiagnosticSource source);
/// The source whose raw text is exactly `text` (case-sensitive); none for any other.
[[nodiscard]] std::optional<AgentRuntimeDiagnosticSource> agentRuntimeDiagnosticSourceFromString(
    std::string_view text);

void to_json(Json& json, AgentRuntimeDiagnosticSource source);
void from_json(const Json& json, AgentRuntimeDiagnosticSource& source);

}  // namespace brivel::agent
