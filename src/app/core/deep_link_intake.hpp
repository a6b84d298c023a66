#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/deep_link.hpp"
#include "app/core/settings_tab.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {
class Account;
}

namespace brivel::app {

struct AppStatus;

/// Decides what a link handed to the app means. Two links are served: "brivel://settings"
/// (optionally with a tab, "brivel://settings/providers"), which only shows the settings
/// window, and the sign-in callback "brivel://auth", only while a sign-in that this run started
/// waits for it: a callback nobody asked for (another program opening the link) is refused, so
/// it cannot sign the user in to an account of its choosing. Every link is logged first,
/// scheme, host and path only. Main thread only.
class DeepLinkIntake {
 public:
  /// Reports the sign-in's failure text, or none on success.
  using AuthDone = std::function<void(std::optional<std::string> error)>;
  /// Completes a sign-in from the callback link and then calls `done`.
  using AuthCallbackHandler = std::function<void(const std::string& url, AuthDone done)>;

  /// Runs the signed-in start-up after a successful sign-in and calls `done` when it ends.
  using SignedInHandler = std::function<void(std::function<void()> done)>;

  /// `onSignedIn` runs after a successful sign-in; the app error is cleared when it is done
  /// (at once without one).
  DeepLinkIntake(AppStatus& status, AuthCallbackHandler handleAuthCallback,
                 SignedInHandler onSignedIn);

  /// Opens the settings window, at the tab when one is named.
  using SettingsOpener = std::function<void(std::optional<SettingsTab> tab)>;
  void setSettingsOpener(SettingsOpener open) { openSettings_ = std::move(open); }
  /// Completes each callback through `account`, reporting its error's text.
  [[nodiscard]] static AuthCallbackHandler completingWith(
      const std::shared_ptr<runtime::Account>& account);

  /// This run opened the sign-in page: the next callback is taken, and the last one's failure
  /// is forgotten.
  void noteSignInStarted() {
    isSignInPending_ = true;
    signInFailure_.set(std::nullopt);
  }
  [[nodiscard]] bool isSignInPending() const noexcept { return isSignInPending_; }
  /// "Sign-in failed: " and the reason, when the callback of this run's last sign-in failed;
  /// none once a new one starts or a callback succeeds. The sign-in views show it where the
  /// user waits for the sign-in.
  [[nodiscard]] const runtime::Observable<std::optional<std::string>>& signInFailure() const {
    return signInFailure_;
  }

  /// Takes a URL as text from outside; text that is not a URL is logged and dropped.
  void handleUrlText(std::string_view text);
  void handleDeepLink(const DeepLink& link);

 private:
  AppStatus& status_;
  AuthCallbackHandler handleAuthCallback_;
  SignedInHandler onSignedIn_;
  SettingsOpener openSettings_;
  bool isSignInPending_ = false;
  runtime::Observable<std::optional<std::string>> signInFailure_;
};

}  // namespace brivel::app
