#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Notes that the session switched to another model, from this point of its branch on.
/// An immutable value once made.
struct ModelChangeEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// The provider identifier of the model switched to.
  std::string provider;
  /// The identifier of the model switched to.
  std::string modelId;

  bool operator==(const ModelChangeEntry&) const = default;
};

/// Writes "id", "parentId" (when present), "timestamp", "provider", "modelId".
void to_json(Json& json, const ModelChangeEntry& entry);
/// Requires every key but "parentId"; other keys are ignored.
void from_json(const Json& json, ModelChangeEntry& entry);

}  // namespace brivel::agent
