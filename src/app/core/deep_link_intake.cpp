#include "app/core/deep_link_intake.hpp"

#include "app/core/app_logger.hpp"
#include "app/core/app_status.hpp"
#include "app_runtime/accounts/account.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::app {

namespace {

// Links that cannot be read are the intake's to report; a link handled is the app runtime's.
constexpr std::string_view kDeepLinkLogTag = "deeplink";
constexpr std::string_view kAppLogTag = "macapp";

// URL schemes and host names carry no case: "BRIVEL://Settings" is the settings link too.
bool isNamed(const std::optional<std::string>& part, std::string_view name) {
  return part && platform::equalsIgnoringAsciiCase(*part, name);
}

}  // namespace

DeepLinkIntake::DeepLinkIntake(AppStatus& status, AuthCallbackHandler handleAuthCallback,
                               SignedInHandler onSignedIn)
    : status_(status),
      handleAuthCallback_(std::move(handleAuthCallback)),
      onSignedIn_(std::move(onSignedIn)) {}

DeepLinkIntake::AuthCallbackHandler DeepLinkIntake::completingWith(
    const std::shared_ptr<runtime::Account>& account) {
  return [weak = std::weak_ptr(account)](const std::string& url, AuthDone done) {
    const auto held = weak.lock();
    if (!held) return;
    held->handleAuthCallback(url, [done = std::move(done)](std::exception_ptr error) {
      if (!error) {
        done(std::nullopt);
        return;
      }
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& failure) {
        done(std::string(failure.what()));
      }
    });
  };
}

void DeepLinkIntake::handleUrlText(std::string_view text) {
  const auto link = DeepLink::parse(text);
  if (!link) {
    AppLogger::error(kDeepLinkLogTag, "no URL in the handed link");
    return;
  }
  handleDeepLink(*link);
}

void DeepLinkIntake::handleDeepLink(const DeepLink& link) {
  AppLogger::info(kAppLogTag, "handleDeepLink: " + link.logDescription());
  if (!isNamed(link.scheme, "brivel")) {
    status_.appError.set("Ignoring unsupported deep link: " + link.scheme.value_or("nil"));
    return;
  }
  if (isNamed(link.host, "settings") && openSettings_) {
    // A tab the link names that the window lacks opens it where it is.
    auto path = std::string_view(link.path);
    while (path.starts_with('/')) path.remove_prefix(1);
    openSettings_(settingsTabFromString(path));
    return;
  }
  if (!isNamed(link.host, "auth")) {
    status_.appError.set("Unknown deep link host: " + link.host.value_or("nil"));
    return;
  }
  if (!isSignInPending_ || !handleAuthCallback_) {
    status_.appError.set("Auth callback failed: no sign-in was started in this app");
    return;
  }
  // One callback per sign-in: a second link for the same start is refused.
  isSignInPending_ = false;
  handleAuthCallback_(link.url, [this](std::optional<std::string> error) {
    if (error) {
      status_.appError.set("Auth callback failed: " + *error);
      signInFailure_.set("Sign-in failed: " + *error);
      return;
    }
    signInFailure_.set(std::nullopt);
    // The error goes once the signed-in start-up has reloaded the sessions, not before.
    if (!onSignedIn_) {
      status_.appError.set(std::nullopt);
      return;
    }
    onSignedIn_([this] { status_.appError.set(std::nullopt); });
  });
}

}  // namespace brivel::app
