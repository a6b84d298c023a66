#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A compaction: from this entry on, its summary stands for the part of the branch before
/// `firstKeptEntryId`. An immutable value once made.
struct CompactionEntry {
  std::string id;
  /// Absent for a root of the tree.
  std::optional<std::string> parentId;
  /// When the entry was made, in milliseconds since 1970; stored to the whole second.
  int64_t timestamp = 0;
  std::string summary;
  /// The first entry of the branch that the compaction keeps unchanged; never looked up.
  std::string firstKeptEntryId;
  /// The estimated token size of the context just before the compaction.
  int64_t tokensBefore = 0;
  /// The summariser's own data ({"readFiles": [...], "modifiedFiles": [...]}). A held JSON
  /// null is written as null but reads back as absent.
  std::optional<JSONValue> details;
  /// Whether a before-compaction hook supplied the summary; absent differs from false.
  std::optional<bool> fromHook;

  bool operator==(const CompactionEntry&) const = default;
};

/// Writes "id", "parentId", "timestamp", "summary", "firstKeptEntryId", "tokensBefore",
/// "details", "fromHook", the optional ones only when present.
void to_json(Json& json, const CompactionEntry& entry);
/// "details" and "fromHook" may be missing or null; "tokensBefore" must be a JSON integer.
void from_json(const Json& json, CompactionEntry& entry);

}  // namespace brivel::agent
