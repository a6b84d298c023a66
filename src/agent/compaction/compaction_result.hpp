#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// The outcome of a compaction, which the harness records as a compaction entry. A plain value.
struct CompactionResult {
  /// Replaces the summarised history in the model's context.
  std::string summary;
  std::string firstKeptEntryId;
  int64_t tokensBefore = 0;
  /// A compaction made by the model puts an object with "readFiles" and "modifiedFiles" here.
  std::optional<JSONValue> details{};

  bool operator==(const CompactionResult&) const = default;
};

}  // namespace brivel::agent
