#pragma once

#include <utility>
#include <variant>

#include "agent/io/agent_event_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The user turn that a retry command repeats: the last one on the current branch, the one
/// a turn identifier names, or the one an event identifier names. A plain value.
class RetryTarget {
 public:
  enum class Kind { lastUserTurn, turn, event };

  static RetryTarget lastUserTurn() { return RetryTarget(LastUserTurn{}); }
  static RetryTarget turn(TurnID id) { return RetryTarget(std::move(id)); }
  static RetryTarget event(AgentEventID id) { return RetryTarget(std::move(id)); }

  /// The last user turn; exists so that readers can fill a value in place.
  RetryTarget() = default;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  /// The turn identifier of a `turn` target, else null.
  [[nodiscard]] const TurnID* turnIf() const noexcept { return std::get_if<TurnID>(&storage_); }
  /// The event identifier of an `event` target, else null.
  [[nodiscard]] const AgentEventID* eventIf() const noexcept {
    return std::get_if<AgentEventID>(&storage_);
  }

  bool operator==(const RetryTarget&) const = default;

 private:
  struct LastUserTurn {
    bool operator==(const LastUserTurn&) const = default;
  };
  // Alternatives in the order of Kind.
  using Storage = std::variant<LastUserTurn, TurnID, AgentEventID>;
  explicit RetryTarget(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

void to_json(Json& json, const RetryTarget& target);
void from_json(const Json& json, RetryTarget& target);

}  // namespace brivel::agent
