#pragma once

#include <optional>
#include <string>

namespace brivel::runtime {

/// How a session's last compaction ended: completed, or failed with the text shown for it
/// ("compact failed: " and the failure's message). A plain value.
struct CompactionOutcome {
  /// None when the compaction completed and its summary was stored.
  std::optional<std::string> failure;

  bool operator==(const CompactionOutcome&) const = default;
};

}  // namespace brivel::runtime
