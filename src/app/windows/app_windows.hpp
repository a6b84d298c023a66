#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/core/app_destination.hpp"
#include "app/core/app_status.hpp"
#include "app/platform/attachment_intake.hpp"

namespace brivel::app {

class AppComposition;
class MainWindow;
class WindowSession;

/// The app's main windows: each gets its navigation, the sidebar over the session store and a
/// composer for what it shows, all made from the composition root's services. Main thread only.
class AppWindows {
 public:
  /// Borrows `app` and `status`, which outlive every window.
  AppWindows(AppComposition& app, AppStatus& status);
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  /// Opens a window on `destination` and shows it.
  MainWindow* open(const AppDestination& destination);
  [[nodiscard]] WindowSession* navigation(const MainWindow* window) const;
  /// The front window, if any is open.
  [[nodiscard]] MainWindow* front() const;

 private:
  void showComposer(MainWindow& window, WindowSession& navigation);

  AppComposition& app_;
  AppStatus& status_;
  AttachmentIntake intake_;
  std::map<const MainWindow*, std::unique_ptr<WindowSession>> windows_;
  std::vector<MainWindow*> order_;
};

}  // namespace brivel::app
