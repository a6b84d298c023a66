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
  /// What the session's move gave: the branch-summary entry when one was stored, else the
  /// session's new leaf (absent when that is before the first entry).
  std::optional<std::string> summaryEntryId{};
};

}  // namespace brivel::agent
