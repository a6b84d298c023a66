#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Sets or removes the text label of another entry of the same session. Labels belong to the
/// whole session: the label entry stored last for a target decides, whatever its branch.
/// An immutable value once made.
struct LabelEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// The labelled entry; a stored target is never checked on reading.
  std::string targetId;
  /// Kept exactly, untrimmed; absent or empty removes the target's label.
  std::optional<std::string> label;

  bool operator==(const LabelEntry&) const = default;
};

/// Writes "id", "parentId", "timestamp", "targetId", "label", the optional ones only when
/// present.
void to_json(Json& json, const LabelEntry& entry);
/// Requires "id", "timestamp" and "targetId"; "label" may be missing or null.
void from_json(const Json& json, LabelEntry& entry);

}  // namespace brivel::agent
