#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The kind of a conversation message. Its text is the "role" key of every stored message,
/// matched exactly, letter case included; hashes like any enumeration.
enum class AgentMessageRole {
  user,
  assistant,
  toolResult,
  bashExecution,
  custom,
  context,
  branchSummary,
  compactionSummary,
  mailbox,
};

[[nodiscard]] std::string_view toString(AgentMessageRole role);
/// The role whose text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<AgentMessageRole> agentMessageRoleFromString(std::string_view text);

void to_json(Json& json, AgentMessageRole role);
/// A non-string is a type mismatch; a string that names no role is corrupt data.
void from_json(const Json& json, AgentMessageRole& role);

}  // namespace brivel::agent
