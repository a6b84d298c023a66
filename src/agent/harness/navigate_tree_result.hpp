#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// The outcome of a harness's tree navigation. A plain value.
struct NavigateTreeResult {
  /// The summary was aborted and nothing changed.
  bool cancelled = false;
  /// The text of the user or custom message the navigation went back before, for the caller
  /// to put back into its editor.
  std::optional<std::string> editorText{};
  /// The branch-summary entry the navigation stored, if any.
  std::optional<std::string> summaryEntryId{};
};

}  // namespace brivel::agent
