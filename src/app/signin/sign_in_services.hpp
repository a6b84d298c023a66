#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_runtime/accounts/last_sign_in_provider.hpp"
#include "app_runtime/accounts/me_user_dto.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {
class Account;
class Preferences;
}  // namespace brivel::runtime

namespace brivel::app {

class DeepLinkIntake;

/// What the sign-in views read of the account holder and ask of it. The views keep no
/// sign-in state of their own: they start a web sign-in here and show what the two observables
/// say while the browser hands the callback back to the app.
struct SignInServices {
  /// Borrowed from the account holder, which outlives every window.
  const runtime::Observable<bool>* isHandlingAuthCallback = nullptr;
  const runtime::Observable<std::optional<runtime::MeUserDTO>>* currentUser = nullptr;
  /// Why the callback of the last sign-in failed, until the next start; none: nothing failed.
  /// Borrowed from the deep-link intake; may be null.
  const runtime::Observable<std::optional<std::string>>* callbackFailure = nullptr;
  /// Starts a sign-in with `provider` and returns its page for the browser; throws an
  /// exception whose what() is the text to show.
  std::function<std::string(runtime::LastSignInProvider provider)> startWebFlow;
  /// The provider this computer signed in with last, read afresh on every call.
  std::function<std::optional<runtime::LastSignInProvider>()> lastProvider;
  /// Opens a page in the user's browser; the outcome is not awaited.
  std::function<void(const std::string& url)> openBrowser;

  /// False where the app offers no sign-in: the views that would start one stay hidden.
  [[nodiscard]] bool isOffered() const {
    return isHandlingAuthCallback != nullptr && currentUser != nullptr && startWebFlow;
  }

  /// The app's sign-in over `account`: a start is announced to `deepLinks`, which then takes
  /// the one callback the browser hands back and refuses any other. Borrows `deepLinks`, which
  /// outlives every window.
  [[nodiscard]] static SignInServices forAccount(
      const std::shared_ptr<runtime::Account>& account,
      std::shared_ptr<runtime::Preferences> preferences, DeepLinkIntake& deepLinks,
      std::function<void(const std::string& url)> openBrowser);
};

}  // namespace brivel::app
