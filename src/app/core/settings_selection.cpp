/*
 * Keeps the selected settings tab in step with requests left in the shared routing. Both the
 * subscription and appear() lead to applyPendingTab(), which moves a request into the selection
 * and then clears it.
 */
#include "app/core/settings_selection.hpp"

namespace brivel::app {

SettingsSelection::SettingsSelection(SettingsRouting& routing) : routing_(routing) {
  routingToken_ = routing_.pendingTab.subscribe([this](const auto&) { applyPendingTab(); });
}

// The subscribed callback captures `this`, so it must not outlive the object.
SettingsSelection::~SettingsSelection() { routing_.pendingTab.unsubscribe(routingToken_); }

void SettingsSelection::appear() { applyPendingTab(); }

void SettingsSelection::select(SettingsTab tab) { selection_.set(tab); }

void SettingsSelection::applyPendingTab() {
  const auto pending = routing_.pendingTab.value();
  if (!pending) return;
  selection_.set(*pending);
  // Clearing notifies once more; that run finds no request.
  routing_.pendingTab.set(std::nullopt);
}

}  // namespace brivel::app
