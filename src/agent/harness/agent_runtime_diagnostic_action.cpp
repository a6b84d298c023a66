/*
 * Converts the diagnostic action between its enum value, its raw text and JSON, with one table
 * serving both directions.
 */
#include "agent/harness/agent_runtime_diagnostic_action.hpp"

#include <array>
#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Indexed by the enum's numeric value, so the order must follow the declaration: signIn is 0,
// retry 1, compactContext 2.
constexpr std::array<std::string_view, 3> kRuntimeDiagnosticActionTexts = {"signIn", "retry",
                                                                           "compactContext"};

}  // namespace

std::string_view toString(AgentRuntimeDiagnosticAction action) {
  // A value cast from outside the enum makes at() throw std::out_of_range instead of reading past
  // the table.
  return kRuntimeDiagnosticActionTexts.at(static_cast<std::size_t>(action));
}

std::optional<AgentRuntimeDiagnosticAction> agentRuntimeDiagnosticActionFromString(
    std::string_view text) {
  for (std::size_t index = 0; index < kRuntimeDiagnosticActionTexts.size(); ++index) {
    if (kRuntimeDiagnosticActionTexts[index] == text) {
      return static_cast<AgentRuntimeDiagnosticAction>(index);
    }
  }
  return std::nullopt;
}

void to_json(Json& json, AgentRuntimeDiagnosticAction action) {
  json = std::string(toString(action));
}

void from_json(const Json& json, AgentRuntimeDiagnosticAction& action) {
  const auto text = platform::decodeString(json);
  const auto parsed = agentRuntimeDiagnosticActionFromString(text);
  if (!parsed) platform::throwUnknownCase("AgentRuntimeDiagnosticAction", text);
  // Assigned after the check, so an unknown text leaves `action` as it was.
  action = *parsed;
}

}  // namespace brivel::agent
