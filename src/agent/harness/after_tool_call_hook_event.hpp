#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/loop/after_tool_call_result.hpp"
#include "agent/messages/content_block.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// Emitted after a tool call ran, when no extension decided about it. A plain value.
struct AfterToolCallHookEvent {
  /// Replacements of the executed outcome; an absent field keeps the tool's own value.
  struct Result {
    std::optional<std::vector<ContentBlock>> content{};
    std::optional<JSONValue> details{};
    std::optional<bool> isError{};
    std::optional<bool> terminate{};

    /// The run loop's form of the same replacements, field by field by name (the two
    /// records order their fields differently).
    [[nodiscard]] AfterToolCallResult toAfterToolCallResult() const {
      return AfterToolCallResult{content, details, terminate, isError};
    }
  };

  std::string toolCallId;
  std::string toolName;
  /// The prepared arguments the tool ran with.
  JSONValue input;
  bool isError = false;
};

}  // namespace brivel::agent
