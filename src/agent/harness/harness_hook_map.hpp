#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness_context.hpp"
#include "agent/harness/harness_hook_event.hpp"
#include "agent/loop/subscription_token.hpp"

namespace brivel::agent {

/// A hook handler for events of type `Event`: it returns a result, or nothing for no opinion.
/// It cannot fail, and it must tolerate being called from several threads at once with
/// different events (after-tool-call hooks of parallel tool calls overlap).
template <HarnessHookEvent Event>
using HarnessHookHandler =
    std::function<std::optional<typename Event::Result>(const Event&, const AgentHarnessContext&)>;

/// The typed hooks of one harness: handlers registered per event type, in registration order.
///
/// A value: the harness keeps one copy and changes it only inside its own operations; each
/// emit runs on a copy taken at the hook point, so a handler registered or removed during an
/// emit takes effect from the next emit. Handlers are shared between copies, not copied. Not
/// thread-safe itself; copies may be used on different threads.
class HarnessHookMap {
 public:
  /// Appends `handler` to the handlers of `Event`; its token is random, never zero, and not
  /// checked against the tokens already issued.
  template <HarnessHookEvent Event>
  SubscriptionToken add(HarnessHookHandler<Event> handler) {
    auto entry = std::make_shared<Entry<Event>>();
    entry->token = randomToken();
    entry->handler = std::move(handler);
    const auto token = entry->token;
    bags_[std::type_index(typeid(Event))].push_back(std::move(entry));
    return token;
  }

  /// Drops every handler registered with `token`, of whatever event type, keeping the others
  /// in their order. An unknown token changes nothing.
  void remove(SubscriptionToken token);

  /// Whether any handler of `Event` is registered, so a hook point can skip building an event
  /// nobody reads.
  template <HarnessHookEvent Event>
  [[nodiscard]] bool hasHandlers() const {
    const auto bag = bags_.find(std::type_index(typeid(Event)));
    return bag != bags_.end() && !bag->second.empty();
  }

  /// Calls every handler of `Event` in registration order, one after another, each with the
  /// same event and context, and returns the result of the last handler that gave one: a
  /// handler returning nothing never cancels an earlier result, and an early result does not
  /// stop later handlers. Nothing when no handler answers or none is registered.
  template <HarnessHookEvent Event>
  [[nodiscard]] std::optional<typename Event::Result> emit(
      const Event& event, const AgentHarnessContext& context) const {
    const auto bag = bags_.find(std::type_index(typeid(Event)));
    if (bag == bags_.end()) return std::nullopt;
    std::optional<typename Event::Result> folded;
    for (const auto& entry : bag->second) {
      const auto* typed = dynamic_cast<const Entry<Event>*>(entry.get());
      if (!typed) continue;
      if (auto result = typed->handler(event, context)) folded = std::move(result);
    }
    return folded;
  }

 private:
  struct EntryBase {
    virtual ~EntryBase() = default;
    SubscriptionToken token;
  };
  template <HarnessHookEvent Event>
  struct Entry final : EntryBase {
    HarnessHookHandler<Event> handler;
  };

  [[nodiscard]] static SubscriptionToken randomToken();

  // One key per event type that ever had a handler; a list may become empty but stays.
  std::unordered_map<std::type_index, std::vector<std::shared_ptr<const EntryBase>>> bags_;
};

}  // namespace brivel::agent
