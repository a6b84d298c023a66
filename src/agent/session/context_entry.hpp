#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Content blocks given to the model as context for a turn, apart from the user's own words.
/// An immutable value once made.
struct ContextEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// In order; may be empty.
  std::vector<ContentBlock> content;

  bool operator==(const ContextEntry&) const = default;
};

/// Writes "id", "parentId" (when present), "timestamp", "content" (an empty array too).
void to_json(Json& json, const ContextEntry& entry);
/// Requires "id", "timestamp" and "content".
void from_json(const Json& json, ContextEntry& entry);

}  // namespace brivel::agent
