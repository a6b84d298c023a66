// The program a user starts: one app per user, its main windows, and the links the desktop
// hands it.

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "agent/config/paths.hpp"
#include "agent/session/file_session_library.hpp"
#include "app/core/app_logger.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/core/listed_ahead_session_library.hpp"
#include "app/platform/allocator_tuning.hpp"
#include "app/platform/app_style.hpp"
#include "app/platform/font_setup.hpp"
#include "app/platform/font_warm_up.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/quit_signals.hpp"
#include "app/platform/single_instance.hpp"
#include "app/shell/app_windows.hpp"
#include "app/shell/build_stamp.hpp"
#include "app/shell/desktop_app.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/gated_keychain.hpp"
#include "platform/keychain/secret_service_keychain.hpp"
#include "platform/process/core_file_limit.hpp"

namespace {

using namespace brivel;

// Past this, a worker's keychain call goes ahead even with no window painted (one opened
// hidden), as the start-up itself does.
constexpr std::chrono::milliseconds kLongestKeychainHold{1000};

/// The link the desktop passed on the command line ("brivel %u"), if any.
std::string linkArgument(const QStringList& arguments) {
  for (qsizetype index = 1; index < arguments.size(); ++index) {
    if (!arguments[index].startsWith('-')) return arguments[index].toStdString();
  }
  return {};
}

// The sign-in page and the vendors' key pages go to the user's browser; only a web address is
// handed over, never a link that would start another program.
void openInBrowser(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) {
    app::AppLogger::error("app", "a page for the browser is not a web address");
    return;
  }
  QDesktopServices::openUrl(url);
}

/// The build the settings name; none where the build knew no commit.
std::optional<std::string> build() {
  const auto stamp = app::buildStamp();
  if (stamp.empty()) return std::nullopt;
  return std::string(stamp);
}

// How long a start waits for the holder of the instance lock to listen (a start made at the
// same moment) or to go (an instance that is quitting) before it runs alone.
constexpr std::chrono::seconds kInstanceLockPatience{10};

}  // namespace

int main(int argc, char* argv[]) {
  platform::keepMemoryOutOfCoreFiles();
  app::tuneAllocator();
  const auto home = app::DesktopWorkspaceDefaults::currentHomeDirectory();
  app::SingleInstance instance(agent::Paths::globalDir(home),
                               app::SingleInstance::defaultSocketPath());
  const auto claim = instance.claim();
  // Thousands of stored sessions take a while to read: started first, the listing runs beside
  // the toolkit's start and the first window's building, so that window's first frame shows them.
  // A start that will likely only hand its link to the running app reads none yet.
  std::shared_ptr<agent::SessionLibrary> library = std::make_shared<agent::FileSessionLibrary>(
      agent::Paths::sessionsDir(agent::Paths::globalDir(home)));
  const bool listsAhead = claim != app::SingleInstance::Claim::heldByAnother;
  if (listsAhead) library = std::make_shared<app::ListedAheadSessionLibrary>(std::move(library));
  const app::FontSetup fonts;
  QApplication application(argc, argv);
  QApplication::setStyle(new app::AppStyle);
  QApplication::setApplicationName(QStringLiteral("Brivel"));
  QApplication::setApplicationVersion(QStringLiteral(BRIVEL_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("brivel"));

  const std::string link = linkArgument(QApplication::arguments());
  const auto start = instance.handOverOrClaim(link, kInstanceLockPatience);
  if (start == app::SingleInstance::Start::handedOver) return 0;
  if (start == app::SingleInstance::Start::withoutTheLock &&
      claim == app::SingleInstance::Claim::heldByAnother) {
    app::AppLogger::error("app",
                          "another start holds the instance lock but neither listened nor ended");
  }
  if (!listsAhead) library = std::make_shared<app::ListedAheadSessionLibrary>(std::move(library));

  // Made before the app, so that it outlives the app's teardown: a second signal while the
  // running turns are stopped and their results written does not end the process midway.
  // Quitting ends the event loop as the last window closes; it is asked for here as well, for
  // a signal that comes while no window is open.
  const app::QuitSignals quitSignals([] {
    app::AppWindows::quit();
    QCoreApplication::quit();
  });
  const app::FontWarmUp fontWarmUp;
  // The desktop's keychain and libcurl load their libraries once the first window is on screen,
  // not beside its building.
  const auto keychain = std::make_shared<platform::GatedKeychain>(
      std::make_shared<platform::SecretServiceKeychain>(), kLongestKeychainHold);
  app::DesktopApp desktop(
      app::AppComposition::Options{.home = home,
                                   .preferencesFile = runtime::Preferences::defaultFile(),
                                   .keychain = keychain,
                                   .http = std::make_shared<platform::CurlHttpClient>(
                                       platform::CurlHttpClient::Initialisation::atFirstSend),
                                   .main = app::qtMainExecutor(&application),
                                   .library = library},
      openInBrowser, build());
  desktop.start(link, [keychain] { keychain->open(); });

  if (const auto problem = instance.listen(
          [&desktop](const std::string& message) { desktop.takeLaterStart(message); })) {
    app::AppLogger::error("app", "links from later starts are not taken: " + *problem);
  }
  // From the moment the app quits, a later start waits for this process to end and opens the
  // app anew, instead of handing its link to windows that are going. The quit that closing the
  // last window (Ctrl+Q closes them all) makes is asked for at once: left to itself the toolkit
  // first destroys the closed windows, transcripts and all, while it still takes links.
  QObject::connect(&application, &QGuiApplication::lastWindowClosed, &QCoreApplication::quit);
  QObject::connect(&application, &QCoreApplication::aboutToQuit,
                   [&instance] { instance.stopListening(); });

  return QApplication::exec();
}
