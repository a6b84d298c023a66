#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// One event as a subscriber receives it: `durable`, already stored in the event log and
/// carrying its entry, or `delta`, an event the log does not hold (a live-only event, or any
/// event of a harness without a log). A value whose copies share one immutable event, so that
/// handing an item to every subscriber of a stream costs a reference count, not a copy of its
/// text; a delta item is the event itself, which shares its payload already, so making one
/// allocates nothing.
class AgentEventStreamItem {
 public:
  static AgentEventStreamItem durable(AgentEventEntry entry) {
    return AgentEventStreamItem(std::make_shared<const AgentEventEntry>(std::move(entry)));
  }
  static AgentEventStreamItem delta(AgentEvent event) {
    return AgentEventStreamItem(std::move(event));
  }

  /// The stored entry of a durable item, else null.
  [[nodiscard]] const AgentEventEntry* entryIf() const noexcept {
    const auto* entry = std::get_if<Entry>(&value_);
    return entry != nullptr ? entry->get() : nullptr;
  }
  /// The event of either case, for clients that treat both alike.
  [[nodiscard]] const AgentEvent& event() const noexcept {
    if (const auto* entry = entryIf()) return entry->event;
    return *std::get_if<AgentEvent>(&value_);
  }

  /// True while no other copy of this item exists (nor, for a delta, of its event), so that
  /// dropping this one frees what it holds.
  [[nodiscard]] bool isLastCopy() const noexcept {
    if (const auto* entry = std::get_if<Entry>(&value_)) return entry->use_count() == 1;
    return std::get_if<AgentEvent>(&value_)->isOnlyCopy();
  }

 private:
  // Never null.
  using Entry = std::shared_ptr<const AgentEventEntry>;

  explicit AgentEventStreamItem(Entry entry) : value_(std::move(entry)) {}
  explicit AgentEventStreamItem(AgentEvent event) : value_(std::move(event)) {}

  std::variant<Entry, AgentEvent> value_;
};

}  // namespace brivel::agent
