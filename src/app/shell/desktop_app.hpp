#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/deep_link_intake.hpp"
#include "app/core/updater_host.hpp"
#include "app/shell/app_windows.hpp"
#include "app/windows/app_composition.hpp"

class QObject;

namespace brivel::app {

class MainWindow;

/// The app as a user starts it: the composition root's services, the link intake, the updater
/// and the main windows, put together the one way the program does, over the platform parts
/// (keychain, network, home) it is given. Main thread only.
class DesktopApp {
 public:
  /// `openBrowser` takes the sign-in page and the vendors' key pages to the user's browser;
  /// `build` is what the settings name as the program's build, none where it is not known.
  DesktopApp(AppComposition::Options options,
             std::function<void(const std::string& address)> openBrowser,
             std::optional<std::string> build = std::nullopt);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  /// Opens the first window on the welcome screen, with the stored sessions listed beside its
  /// building so its sidebar can show them from the first frame. Once that frame is painted
  /// the app starts up (default workspace, updater, account, keys, catalogue; the session list
  /// is the one already read) and, once ready, handles `link` (the one the desktop passed, if
  /// any). `onFirstFrame` runs once that frame is painted, before the start-up: the program
  /// lets its keychain go then.
  MainWindow* start(std::string link, std::function<void()> onFirstFrame = {});
  /// A later start of the program handed this one its link (empty when it had none): the
  /// front main window comes forward (a new one opens when none is open), and then whatever
  /// the link opens comes in front of it.
  void takeLaterStart(const std::string& link);

  [[nodiscard]] AppComposition& composition() noexcept { return composition_; }
  [[nodiscard]] AppStatus& status() noexcept { return composition_.status(); }
  [[nodiscard]] AppWindows& windows() noexcept { return windows_; }
  [[nodiscard]] DeepLinkIntake& deepLinks() noexcept { return deepLinks_; }

 private:
  /// `options` with the start of this app's updater.
  AppComposition::Options withUpdater(AppComposition::Options options);

  AppComposition composition_;
  DeepLinkIntake deepLinks_;
  UpdaterHost updater_;
  AppWindows windows_;
  // Owns the deferred start-up, so it never runs after the app is gone.
  std::unique_ptr<QObject> afterFirstFrame_;
};

}  // namespace brivel::app
