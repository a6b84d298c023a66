#pragma once

namespace brivel::app {

/// The update mechanism behind the updater host: start once, check on demand.
class UpdaterController {
 public:
  virtual ~UpdaterController() = default;
  virtual void startUpdater() = 0;
  virtual void checkForUpdates() = 0;
};

}  // namespace brivel::app
