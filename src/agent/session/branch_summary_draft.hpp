#pragma once

#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// The summary to leave behind when the tip of the current branch moves: it becomes the
/// branch-summary entry that starts the new branch. A plain value with no stored form.
struct BranchSummaryDraft {
  std::string summary;
  std::optional<JSONValue> details;
  /// Whether a hook supplied the summary; the harness's own navigation sets false.
  bool fromHook = false;
};

}  // namespace brivel::agent
