#pragma once

#include <optional>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/json_value.hpp"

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
