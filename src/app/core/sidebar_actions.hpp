#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/core/app_destination.hpp"

namespace brivel::runtime {
class SessionStore;
}

namespace brivel::app {

/// What the sidebar changes in sessions and workspaces: writes through the session store,
/// with the window's destination kept consistent (a window never goes on showing a session it
/// archived, deleted or removed). One per sidebar; main thread only.
///
/// Every stop of a live run is awaited before the files it writes are touched: archiving and
/// deleting write their flag after the run has stopped, and a removal goes through the store,
/// which stops and awaits each run before moving its files. `done` callbacks run on the main
/// thread once the store has finished; none runs after the actions are gone.
class SidebarActions {
 public:
  using Completion = std::function<void()>;

  /// `destination` reads the window's destination; `navigate` moves it.
  SidebarActions(std::shared_ptr<runtime::SessionStore> store,
                 std::function<AppDestination()> destination,
                 std::function<void(const AppDestination&)> navigate);

  [[nodiscard]] AppDestination destination() const { return destination_(); }
  void navigate(const AppDestination& destination) const { navigate_(destination); }

  /// Stores the title trimmed of white space; a blank one writes nothing.
  void setSessionTitle(const std::string& id, std::string_view title, Completion done = {});
  void setSessionPinned(const std::string& id, bool pinned, Completion done = {});
  /// Archiving the window's session leaves it for the welcome screen first.
  void setSessionArchived(const std::string& id, bool archived, Completion done = {});
  /// Deleting the window's session leaves it for the welcome screen first.
  void setSessionDeleted(const std::string& id, bool deleted, Completion done = {});
  /// Archives every stored session of the folder, hidden ones included, and forgets it as a
  /// hand-added workspace; a folder without sessions is only forgotten, at once.
  void archiveWorkspace(const std::string& cwd, Completion done = {});
  /// Moves every stored session of the folder into the library's trash; the folder's own
  /// files stay. The window leaves a removed session once the removal has finished.
  void removeWorkspace(const std::string& cwd, Completion done = {});

 private:
  void leaveIfShowing(const std::set<std::string>& ids) const;
  /// `done` wrapped so that it runs only while these actions exist.
  [[nodiscard]] Completion guarded(std::function<void(const SidebarActions&)> then) const;
  void stopThenWrite(const std::string& id, std::function<void()> write);

  std::shared_ptr<runtime::SessionStore> store_;
  std::function<AppDestination()> destination_;
  std::function<void(const AppDestination&)> navigate_;
  std::shared_ptr<const SidebarActions*> self_;
};

}  // namespace brivel::app
