#pragma once

#include <cstdint>

#include "app/core/settings_routing.hpp"
#include "app/core/settings_tab.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::app {

/// The settings window's selected tab: starts at General, takes over every tab another window
/// requests through the routing (clearing the request), and follows the user's clicks, which
/// never write the routing. One per settings window; main thread only.
class SettingsSelection {
 public:
  /// Borrows `routing`, which the composition root keeps for the life of the process.
  explicit SettingsSelection(SettingsRouting& routing);
  ~SettingsSelection();

  SettingsSelection(const SettingsSelection&) = delete;
  SettingsSelection& operator=(const SettingsSelection&) = delete;

  [[nodiscard]] const runtime::Observable<SettingsTab>& selection() const { return selection_; }

  /// The window came on screen: a request written while it was closed is taken now.
  void appear();
  void select(SettingsTab tab);

 private:
  void applyPendingTab();

  SettingsRouting& routing_;
  runtime::Observable<SettingsTab> selection_{SettingsTab::general};
  std::uint64_t routingToken_ = 0;
};

}  // namespace brivel::app
