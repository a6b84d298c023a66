#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A message of a kind that a caller names itself, given to the model like a user message.
/// An immutable value once made.
struct CustomMessageEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// The caller's name for the kind of message.
  std::string customType;
  std::vector<ContentBlock> content;
  /// Carried unchanged for the caller; the engine decides nothing on it.
  bool display = false;
  /// The caller's structured data. A held JSON null is written as null but reads back absent.
  std::optional<JSONValue> details;

  bool operator==(const CustomMessageEntry&) const = default;
};

/// Writes "id", "parentId", "timestamp", "customType", "content", "display", "details", the
/// optional ones only when present.
void to_json(Json& json, const CustomMessageEntry& entry);
/// Requires "display" as a JSON boolean; "details" may be missing or null.
void from_json(const Json& json, CustomMessageEntry& entry);

}  // namespace brivel::agent
