#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Data of a kind that a caller names itself, kept in the tree and never given to the model.
/// An immutable value once made.
struct CustomEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// The caller's name for the kind of data; the engine gives it no meaning.
  std::string customType;
  /// The caller's payload. A held JSON null is written as null but reads back as absent.
  std::optional<JSONValue> data;

  bool operator==(const CustomEntry&) const = default;
};

/// Writes "id", "parentId", "timestamp", "customType", "data", the optional ones only when
/// present.
void to_json(Json& json, const CustomEntry& entry);
/// Requires "id", "timestamp" and "customType"; "data" may be missing or null.
void from_json(const Json& json, CustomEntry& entry);

}  // namespace brivel::agent
