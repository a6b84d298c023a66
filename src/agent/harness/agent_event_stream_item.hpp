#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// One event as a subscriber receives it: `durable`, already stored in the event log and
/// carrying its entry, or `delta`, an event the log does not hold (a live-only event, or any
/// event of a harness without a log). A value whose copies share one immutable event, so that
/// handing an item to every subscriber of a stream costs no copy of its text.
class AgentEventStreamItem {
 public:
  static AgentEventStreamItem durable(AgentEventEntry entry) {
    return AgentEventStreamItem(std::move(entry));
  }
  static AgentEventStreamItem delta(AgentEvent event) {
    return AgentEventStreamItem(std::move(event));
  }

  /// The stored entry of a durable item, else null.
  [[nodiscard]] const AgentEventEntry* entryIf() const noexcept {
    return std::get_if<AgentEventEntry>(value_.get());
  }
  /// The event of either case, for clients that treat both alike.
  [[nodiscard]] const AgentEvent& event() const noexcept {
    if (const auto* entry = entryIf()) return entry->event;
    return std::get<AgentEvent>(*value_);
  }

 private:
  using Value = std::variant<AgentEventEntry, AgentEvent>;

  explicit AgentEventStreamItem(Value value)
      : value_(std::make_shared<const Value>(std::move(value))) {}

  // Never null.
  std::shared_ptr<const Value> value_;
};

}  // namespace brivel::agent
