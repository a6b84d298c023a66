#pragma once

#include <functional>
#include <memory>

#include "app/core/updater_controller.hpp"

namespace brivel::app {

/// The app's one point of contact with its update mechanism. The controller is made on first
/// use, so building the host touches nothing; start() reaches it once. Main thread only.
class UpdaterHost {
 public:
  using ControllerFactory = std::function<std::unique_ptr<UpdaterController>()>;

  explicit UpdaterHost(ControllerFactory makeController);

  /// Starts the controller the first time; later calls do nothing.
  void start();
  /// Asks the controller (made if needed, not started by that) to check now.
  void checkForUpdates();
  /// The controller, made if needed.
  [[nodiscard]] UpdaterController& updater();

  [[nodiscard]] bool didStart() const noexcept { return didStart_; }
  [[nodiscard]] bool hasController() const noexcept { return controller_ != nullptr; }

 private:
  ControllerFactory makeController_;
  std::unique_ptr<UpdaterController> controller_;
  bool didStart_ = false;
};

}  // namespace brivel::app
