#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The first entry of a new branch when the session moved to another point of its tree: a
/// summary of the branch it left. An immutable value once made.
struct BranchSummaryEntry {
  /// The `fromId` of a summary left when the session moved to before the first entry.
  static constexpr const char* kRootFromId = "root";

  std::string id;
  /// The entry moved to; absent when the session moved to before the first entry.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  /// The entry moved to, or "root".
  std::string fromId;
  std::string summary;
  /// The summariser's own data. A held JSON null is written as null but reads back absent.
  std::optional<JSONValue> details;
  /// Whether the summary came from outside the system's summariser; absent differs from false.
  std::optional<bool> fromHook;

  bool operator==(const BranchSummaryEntry&) const = default;
};

/// Writes "id", "parentId", "timestamp", "fromId", "summary", "details", "fromHook", the
/// optional ones only when present.
void to_json(Json& json, const BranchSummaryEntry& entry);
/// "details" and "fromHook" may be missing or null.
void from_json(const Json& json, BranchSummaryEntry& entry);

}  // namespace brivel::agent
