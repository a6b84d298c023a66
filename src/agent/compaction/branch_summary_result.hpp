#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {

/// The outcome of a branch summary: a summary with its path lists, a reply that was aborted,
/// or a reply that ended in error. A plain value.
struct BranchSummaryResult {
  std::optional<std::string> summary{};
  std::optional<std::vector<std::string>> readFiles{};
  std::optional<std::vector<std::string>> modifiedFiles{};
  bool aborted = false;
  std::optional<std::string> error{};

  bool operator==(const BranchSummaryResult&) const = default;
};

}  // namespace brivel::agent
