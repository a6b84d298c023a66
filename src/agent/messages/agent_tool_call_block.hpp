#pragma once

#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A tool call that the model asked for, as it stands in an assistant message's content.
/// A tool result names the call it answers by `id`. Nothing is validated: texts may be empty
/// and `arguments` may be any JSON value. A plain value.
struct AgentToolCallBlock {
  /// The call's identifier, as the provider gave it.
  std::string id;
  /// The name of the tool to run.
  std::string name;
  JSONValue arguments;
  /// An opaque text the provider attached to the call; empty is not the same as absent.
  std::optional<std::string> thoughtSignature;

  /// Texts by canonical equivalence, `arguments` by JSON value (object member order ignored).
  friend bool operator==(const AgentToolCallBlock& left, const AgentToolCallBlock& right);
};

/// Writes the flat tool-call block, "type" "toolCall" first.
void to_json(Json& json, const AgentToolCallBlock& call);
/// Reads "id", "name", "arguments" and "thoughtSignature" only; "type" is neither required
/// nor tested, so the block reader can read the call from the object that held the tag.
void from_json(const Json& json, AgentToolCallBlock& call);

}  // namespace brivel::agent
