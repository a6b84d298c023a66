#pragma once

#include <string>

#include "agent/loop/before_tool_call_result.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// Emitted before a tool call runs, when no extension decided about it. A result with `block`
/// true stops the call. A plain value.
struct BeforeToolCallHookEvent {
  using Result = BeforeToolCallResult;

  std::string toolCallId;
  std::string toolName;
  /// The prepared arguments, as the tool will receive them.
  JSONValue input;
};

}  // namespace brivel::agent
