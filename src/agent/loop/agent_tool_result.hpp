#pragma once

#include <optional>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What a tool's execute gives back: the content the model is shown, structured details kept
/// beside it, and the tool's request to end the run. A plain value.
struct AgentToolResult {
  std::vector<ContentBlock> content;
  /// Structured data about the call; JSON null when the tool has none.
  JSONValue details;
  /// The run ends after the batch only when every result of it asks so; absent asks nothing.
  std::optional<bool> terminate;

  /// Blocks in order, details by JSON value; an absent terminate never equals false.
  bool operator==(const AgentToolResult&) const = default;
};

/// Writes "content", "details" (null too) and "terminate" when present.
void to_json(Json& json, const AgentToolResult& result);
/// Requires "content" and "details" (which may be null); "terminate" may be missing or null.
void from_json(const Json& json, AgentToolResult& result);

}  // namespace brivel::agent
