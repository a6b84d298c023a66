#pragma once

#include <optional>
#include <vector>

#include "agent/ai/json_value.hpp"
#include "agent/core/content_block.hpp"

namespace brivel::agent {

/// Overrides the afterToolCall hook returns: each present field replaces its counterpart of the
/// executed outcome, each absent one keeps it. A plain value.
struct AfterToolCallResult {
  std::optional<std::vector<ContentBlock>> content{};
  std::optional<JSONValue> details{};
  std::optional<bool> terminate{};
  std::optional<bool> isError{};
};

}  // namespace brivel::agent
