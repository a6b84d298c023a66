/*
 * Makes the update controller on first need, by a start or a check, and starts it at most once.
 */
#include "app/core/updater_host.hpp"

namespace brivel::app {

UpdaterHost::UpdaterHost(ControllerFactory makeController)
    : makeController_(std::move(makeController)) {}

UpdaterController& UpdaterHost::updater() {
  if (!controller_) controller_ = makeController_();
  return *controller_;
}

void UpdaterHost::start() {
  if (didStart_) return;
  // Set before the call, so a nested start() returns at once.
  didStart_ = true;
  updater().startUpdater();
}

void UpdaterHost::checkForUpdates() { updater().checkForUpdates(); }

}  // namespace brivel::app
