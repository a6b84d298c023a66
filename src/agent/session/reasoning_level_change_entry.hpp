#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/reasoning_level.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Notes that the session switched to another reasoning level, from this point of its branch
/// on. An immutable value once made.
struct ReasoningLevelChangeEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  ReasoningLevel reasoningLevel = ReasoningLevel::off;

  bool operator==(const ReasoningLevelChangeEntry&) const = default;
};

/// Writes "id", "parentId" (when present), "timestamp", "reasoningLevel".
void to_json(Json& json, const ReasoningLevelChangeEntry& entry);
/// Requires every key but "parentId"; a level text other than the five fails.
void from_json(const Json& json, ReasoningLevelChangeEntry& entry);

}  // namespace brivel::agent
