/*
 * Maps message roles to their stored texts and back, and carries that mapping into JSON. One
 * switch holds the texts, and the reverse lookup compares against its output, so writing and
 * reading cannot drift apart in spelling.
 */
#include "agent/messages/agent_message_role.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(AgentMessageRole role) {
  switch (role) {
    case AgentMessageRole::user:
      return "user";
    case AgentMessageRole::assistant:
      return "assistant";
    case AgentMessageRole::toolResult:
      return "toolResult";
    case AgentMessageRole::bashExecution:
      return "bashExecution";
    case AgentMessageRole::custom:
      return "custom";
    case AgentMessageRole::context:
      return "context";
    case AgentMessageRole::branchSummary:
      return "branchSummary";
    case AgentMessageRole::compactionSummary:
      return "compactionSummary";
    case AgentMessageRole::mailbox:
      return "mailbox";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer, which then
  // reads as "user".
  return "user";
}

std::optional<AgentMessageRole> agentMessageRoleFromString(std::string_view text) {
  // A new role must join this list as well as the switch: left out here, it would be written but
  // refused on reading.
  for (const auto role :
       {AgentMessageRole::user, AgentMessageRole::assistant, AgentMessageRole::toolResult,
        AgentMessageRole::bashExecution, AgentMessageRole::custom, AgentMessageRole::context,
        AgentMessageRole::branchSummary, AgentMessageRole::compactionSummary,
        AgentMessageRole::mailbox}) {
    if (text == toString(role)) return role;
  }
  return std::nullopt;
}

void to_json(Json& json, AgentMessageRole role) { json = std::string(toString(role)); }

void from_json(const Json& json, AgentMessageRole& role) {
  const auto text = platform::decodeString(json);
  const auto parsed = agentMessageRoleFromString(text);
  // The dereference below relies on this call not returning.
  if (!parsed) platform::throwUnknownCase("AgentMessageRole", text);
  role = *parsed;
}

}  // namespace brivel::agent
