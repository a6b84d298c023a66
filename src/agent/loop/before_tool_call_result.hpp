#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// The beforeToolCall hook's decision. A plain value.
struct BeforeToolCallResult {
  /// True: the tool does not run and an error result takes its place. False: the call goes
  /// ahead and `reason` is ignored.
  bool block = false;
  /// The text of a blocked call's error result; "Tool execution was blocked" when absent.
  std::optional<std::string> reason;
};

}  // namespace brivel::agent
