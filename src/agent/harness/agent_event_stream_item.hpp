#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// One event as a subscriber receives it: `durable`, already stored in the event log and
/// carrying its entry, or `delta`, an event the log does not hold (a live-only event, or any
/// event of a harness without a log). A handle to one immutable item: the copies handed to
/// every subscriber of a stream share it, so fanning an item out costs a reference count, not
/// a copy of its event.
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
    return *std::get_if<AgentEvent>(value_.get());
  }

  /// True while no other copy of this item exists, so that dropping this one frees it.
  [[nodiscard]] bool isLastCopy() const noexcept { return value_.use_count() == 1; }

 private:
  using Value = std::variant<AgentEventEntry, AgentEvent>;

  template <typename T>
  explicit AgentEventStreamItem(T value)
      : value_(std::make_shared<const Value>(std::in_place_type<T>, std::move(value))) {}

  // Never null.
  std::shared_ptr<const Value> value_;
};

}  // namespace brivel::agent
