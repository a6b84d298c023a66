#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Sets or clears the session's name. Like labels, the name belongs to the whole session:
/// the session-info entry stored last decides, whatever its branch. An immutable value.
struct SessionInfoEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// Absent or blank clears the session's name.
  std::optional<std::string> name;

  bool operator==(const SessionInfoEntry&) const = default;
};

/// Writes "id", "parentId", "timestamp", "name", the optional ones only when present.
void to_json(Json& json, const SessionInfoEntry& entry);
/// Requires "id" and "timestamp"; "name" may be missing or null.
void from_json(const Json& json, SessionInfoEntry& entry);

/// A session name without the spaces (Unicode category Zs) and tabs around it. Line breaks
/// are kept: a name of only a line feed stays a line feed.
[[nodiscard]] std::string trimSessionName(std::string_view name);

}  // namespace brivel::agent
