/*
 * Builds the app from its services, link intake, updater and windows, and serves two entry points:
 * the first start and the hand-over from a later one. The members need one another, so each is
 * built from those declared before it, and callbacks bridge to parts that come after. Both entry
 * points put a main window up before a link is handled.
 */
#include "app/shell/desktop_app.hpp"

#include <QObject>
#include <functional>
#include <optional>
#include <utility>

#include "app/core/feed_updater.hpp"
#include "app/platform/after_first_frame.hpp"
#include "app/signin/sign_in_services.hpp"
#include "app/windows/main_window.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::app {

AppComposition::Options DesktopApp::withUpdater(AppComposition::Options options) {
  // Bootstrap runs long after construction, when updater_ exists.
  options.startUpdater = [this] { updater_.start(); };
  return options;
}

DesktopApp::DesktopApp(AppComposition::Options options,
                       std::function<void(const std::string& address)> openBrowser,
                       std::optional<std::string> build)
    : composition_(withUpdater(std::move(options))),
      deepLinks_(composition_.status(), DeepLinkIntake::completingWith(composition_.account()),
                 [this](std::function<void()> done) {
                   composition_.completeSignedInBootstrap(std::move(done));
                 }),
      updater_([this] {
        // The feed address is looked up each time this factory runs, so it is the preference's
        // value at that moment.
        return std::make_unique<FeedUpdater>(
            composition_.preferences()->string("updates.feedURL"), BRIVEL_VERSION,
            std::make_shared<platform::CurlHttpClient>(), composition_.mainExecutor());
      }),
      windows_(composition_, composition_.status(),
               SignInServices::forAccount(composition_.account(), composition_.preferences(),
                                          deepLinks_, std::move(openBrowser)),
               std::move(build)) {
  // Set here rather than in the initialiser list, because `windows_` is built after `deepLinks_`
  // and takes it for its sign-in services.
  deepLinks_.setSettingsOpener(
      [this](std::optional<SettingsTab> tab) { windows_.settings().open(tab); });
}

// Defined here, where QObject is a complete type for `afterFirstFrame_`. Members go in reverse
// order: the deferred start-up first, the composition the others use last.
DesktopApp::~DesktopApp() = default;

MainWindow* DesktopApp::start(std::string link, std::function<void()> onFirstFrame) {
  composition_.listSessionsAhead();
  auto* window = windows_.open(AppDestination::welcome());
  afterFirstFrame_ = std::make_unique<AfterFirstFrame>(
      *window, [this, link = std::move(link), onFirstFrame = std::move(onFirstFrame)] {
        if (onFirstFrame) onFirstFrame();
        composition_.bootstrap([this, link] {
          if (!link.empty()) deepLinks_.handleUrlText(link);
        });
      });
  return window;
}

void DesktopApp::takeLaterStart(const std::string& link) {
  if (auto* window = windows_.front()) {
    // Clears only the minimised bit: a window both minimised and maximised (1 | 2 = 3) comes back
    // as 2, still maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
  } else {
    // Only Settings is open: a start of the app is asked for a main window, and gets one.
    windows_.open(AppDestination::welcome())->activateWindow();
  }
  // After the main window, so a window the link opens (settings) ends in front of it.
  if (!link.empty()) deepLinks_.handleUrlText(link);
}

}  // namespace brivel::app
