/*
 * Converts the diagnostic source between its enum value, its raw text and JSON, with one table
 * serving both directions.
 */
#include "agent/harness/agent_runtime_diagnostic_source.hpp"

#include <array>
#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// The position is the enum's numeric value: turn is 0 and compaction 5. A source added to the enum
// needs its text at the same place here.
constexpr std::array<std::string_view, 6> kRuntimeDiagnosticSourceTexts = {
    "turn", "llm", "tool", "command", "session", "compaction"};

}  // namespace

std::string_view toString(AgentRuntimeDiagnosticSource source) {
  // The bounds check of at() turns a value outside the enum into std::out_of_range.
  return kRuntimeDiagnosticSourceTexts.at(static_cast<std::size_t>(source));
}

std::optional<AgentRuntimeDiagnosticSource> agentRuntimeDiagnosticSourceFromString(
    std::string_view text) {
  for (std::size_t index = 0; index < kRuntimeDiagnosticSourceTexts.size(); ++index) {
    if (kRuntimeDiagnosticSourceTexts[index] == text) {
      return static_cast<AgentRuntimeDiagnosticSource>(index);
    }
  }
  return std::nullopt;
}

void to_json(Json& json, AgentRuntimeDiagnosticSource source) {
  json = std::string(toString(source));
}

void from_json(const Json& json, AgentRuntimeDiagnosticSource& source) {
  const auto text = platform::decodeString(json);
  const auto parsed = agentRuntimeDiagnosticSourceFromString(text);
  if (!parsed) platform::throwUnknownCase("AgentRuntimeDiagnosticSource", text);
  // Reached with a known text only, so a failed decode does not change `source`.
  source = *parsed;
}

}  // namespace brivel::agent
