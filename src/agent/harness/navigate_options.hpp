#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// How a harness navigates its session tree to another entry. A plain value.
struct NavigateOptions {
  /// Leave a summary of the branch being left.
  bool summarize = false;
  /// Instructions for that summary.
  std::optional<std::string> customInstructions{};
  /// Whether `customInstructions` replace the summary's standard instructions rather than add
  /// to them.
  bool replaceInstructions = false;
  /// A label for the caller's own use; navigation does not read it.
  std::optional<std::string> label{};
};

}  // namespace brivel::agent
