/*
 * Builds the functions and observables the sign-in views use over one account. The observables are
 * plain pointers into the account and the deep-link intake, while the start function holds the
 * account weakly and does not keep it alive.
 */
#include "app/signin/sign_in_services.hpp"

#include <utility>

#include "app/core/deep_link_intake.hpp"
#include "app_runtime/accounts/account.hpp"

namespace brivel::app {

SignInServices SignInServices::forAccount(const std::shared_ptr<runtime::Account>& account,
                                          std::shared_ptr<runtime::Preferences> preferences,
                                          DeepLinkIntake& deepLinks,
                                          std::function<void(const std::string& url)> openBrowser) {
  SignInServices services;
  services.isHandlingAuthCallback = &account->isHandlingAuthCallback();
  services.currentUser = &account->currentUser();
  services.callbackFailure = &deepLinks.signInFailure();
  services.startWebFlow = [weak = std::weak_ptr(account),
                           &deepLinks](runtime::LastSignInProvider provider) {
    const auto held = weak.lock();
    // With the account gone the page is an empty string and no start is noted.
    if (!held) return std::string();
    // An exception from either call reaches the caller before the start is noted, so a failed
    // start lets no callback in.
    auto url = provider == runtime::LastSignInProvider::apple ? held->startAppleSignInWebFlow()
                                                              : held->startGoogleSignInWebFlow();
    // Only now may a callback come back; one that arrives without a start is refused.
    deepLinks.noteSignInStarted();
    return url;
  };
  services.lastProvider = [preferences = std::move(preferences)] {
    // Without a preferences store there is no last provider.
    return preferences ? runtime::readLastSignInProvider(*preferences) : std::nullopt;
  };
  services.openBrowser = std::move(openBrowser);
  return services;
}

}  // namespace brivel::app
