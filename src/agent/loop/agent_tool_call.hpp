#pragma once

#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

struct AgentToolCallBlock;

/// One tool call as handed to execution, made from a tool-call block of an assistant message
/// (its thought signature stays behind). A plain value.
struct AgentToolCall {
  /// The call's identifier as the model gave it; the tool result answers it by this.
  std::string id;
  /// The name of the tool to call, matched exactly (letter case included).
  std::string name;
  /// The arguments as the model sent them; any JSON value, null included.
  JSONValue arguments;

  /// The call that `block` asks for.
  [[nodiscard]] static AgentToolCall from(const AgentToolCallBlock& block);

  /// Texts by canonical equivalence, arguments by JSON value.
  friend bool operator==(const AgentToolCall& left, const AgentToolCall& right);
};

void to_json(Json& json, const AgentToolCall& call);
/// Requires "id", "name" and "arguments"; other members are ignored.
void from_json(const Json& json, AgentToolCall& call);

}  // namespace brivel::agent
