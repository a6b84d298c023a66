#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/agent_message.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One conversation message in a session's tree: a user prompt, an assistant reply, a tool
/// result or one of the harness's own kinds. Made by SessionManager::appendMessage; an
/// immutable value once made.
struct MessageEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// Keeps its own time, independent of the entry's.
  AgentMessage message;

  /// Every field; a message read back carries a fresh identifier, so a stored message entry
  /// never equals the one written.
  bool operator==(const MessageEntry&) const = default;
};

/// Writes "id", "parentId" (when present), "timestamp", "message".
void to_json(Json& json, const MessageEntry& entry);
/// Requires "id", "timestamp" and "message"; other keys are ignored.
void from_json(const Json& json, MessageEntry& entry);

}  // namespace brivel::agent
