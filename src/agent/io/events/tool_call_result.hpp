#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "agent/io/agent_failure.hpp"
#include "agent/messages/agent_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How a tool execution ended: its result as content items, or the failure it reported.
/// Carried by `ToolCallExecutionCompleted`. A plain value.
class ToolCallResult {
 public:
  enum class Kind { success, failure };

  /// The tool's result as content items, in order; the list may be empty.
  static ToolCallResult success(std::vector<AgentContent> content);
  static ToolCallResult failure(AgentFailure failure);

  /// A success with no content; exists so that readers can fill a value in place.
  ToolCallResult() = default;

  [[nodiscard]] Kind kind() const noexcept;
  /// The content items when this is a `success`, else null.
  [[nodiscard]] const std::vector<AgentContent>* contentIf() const noexcept;
  /// The failure when this is a `failure`, else null.
  [[nodiscard]] const AgentFailure* failureIf() const noexcept;

  /// Same case and equal payload: content lists item by item in order, failures by their own
  /// equality.
  friend bool operator==(const ToolCallResult& left, const ToolCallResult& right);

 private:
  struct Success {
    std::vector<AgentContent> content;
    bool operator==(const Success&) const = default;
  };
  struct Failure {
    AgentFailure failure;
    bool operator==(const Failure&) const = default;
  };
  using Storage = std::variant<Success, Failure>;

  explicit ToolCallResult(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

void to_json(Json& json, const ToolCallResult& result);
void from_json(const Json& json, ToolCallResult& result);

}  // namespace brivel::agent
