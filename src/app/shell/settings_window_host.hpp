#pragma once

#include <QPointer>
#include <functional>
#include <optional>

#include "app/core/key_verifier.hpp"
#include "app/core/settings_tab.hpp"
#include "app/settings/general_settings_view.hpp"
#include "app/signin/sign_in_services.hpp"

namespace brivel::app {

class AppComposition;
class SettingsWindow;

/// The app's one settings window: made on the first open, shown again and brought to the
/// front on later ones, made anew after the user closed it. Owned by the app's window
/// assembly; main thread only.
class SettingsWindowHost {
 public:
  /// Borrows `app`, which outlives the host. The Account tab signs in through `signIn`; the
  /// window's New Window calls `newWindow`.
  SettingsWindowHost(AppComposition& app, AppVersionInfo versionInfo, SignInServices signIn,
                     std::function<void()> newWindow = {});
  ~SettingsWindowHost();
  SettingsWindowHost(const SettingsWindowHost&) = delete;
  SettingsWindowHost& operator=(const SettingsWindowHost&) = delete;

  /// Asks for `tab` through the app's settings routing (nothing is asked without one, so an
  /// open window keeps its tab), then opens or raises the window.
  void open(std::optional<SettingsTab> tab = std::nullopt);
  /// The open window, if any.
  [[nodiscard]] SettingsWindow* window() const;

 private:
  AppComposition& app_;
  AppVersionInfo versionInfo_;
  SignInServices signIn_;
  std::function<void()> newWindow_;
  KeyVerifier verifier_;
  QPointer<SettingsWindow> window_;
};

}  // namespace brivel::app
