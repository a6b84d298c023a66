#pragma once

#include <optional>
#include <utility>

#include "agent/io/agent_failure.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why a turn ended. Coded case-keyed: `{"completed":{}}`, `{"failed":{"_0":<failure>}}`.
/// A plain value.
class TurnEndReason {
 public:
  enum class Case { completed, aborted, interrupted, failed };

  static TurnEndReason completed() { return TurnEndReason(Case::completed, std::nullopt); }
  /// The run was stopped: its last reply stopped as aborted, or the run was cancelled.
  static TurnEndReason aborted() { return TurnEndReason(Case::aborted, std::nullopt); }
  /// Part of the stored vocabulary although no producer chooses it.
  static TurnEndReason interrupted() { return TurnEndReason(Case::interrupted, std::nullopt); }
  static TurnEndReason failed(AgentFailure failure) {
    return TurnEndReason(Case::failed, std::move(failure));
  }

  /// `completed`; exists so that readers can fill a value in place.
  TurnEndReason() = default;

  [[nodiscard]] Case which() const noexcept { return case_; }
  /// The public failure of a `failed` turn, else null.
  [[nodiscard]] const AgentFailure* failureIf() const noexcept {
    return failure_ ? &*failure_ : nullptr;
  }

  /// Same case and, for `failed`, equal failures.
  bool operator==(const TurnEndReason&) const = default;

 private:
  TurnEndReason(Case which, std::optional<AgentFailure> failure)
      : case_(which), failure_(std::move(failure)) {}

  Case case_ = Case::completed;
  std::optional<AgentFailure> failure_;  // present exactly for `failed`
};

void to_json(Json& json, const TurnEndReason& reason);
void from_json(const Json& json, TurnEndReason& reason);

}  // namespace brivel::agent
