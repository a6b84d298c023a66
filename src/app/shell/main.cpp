// The program a user starts: one app per user, its main windows, and the links the desktop
// hands it.

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
#include "app/platform/single_instance.hpp"
#include "app/shell/build_stamp.hpp"
#include "app/shell/desktop_app.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/gated_keychain.hpp"
#include "platform/keychain/secret_service_keychain.hpp"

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

// The sign-in page goes to the user's browser; only a web address is handed over, never a
// link that would start another program.
void openInBrowser(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) {
    app::AppLogger::error("signin", "the sign-in page is not a web address");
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

/// True when this start is to run as the app. Two starts at once both find nobody to hand
/// their link to; the instance lock picks one, and the other hands its link over as soon as
/// that one listens. A start that cannot have the lock at all runs alone, as does one whose
/// rival never comes to listen.
bool runsAsTheApp(const app::SingleInstance& instance, app::SingleInstance::Claim claim,
                  const std::string& link) {
  using namespace std::chrono_literals;
  if (claim != app::SingleInstance::Claim::heldByAnother) return true;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (instance.forwardToRunning(link, 500)) return false;
    std::this_thread::sleep_for(100ms);
  }
  app::AppLogger::error("app", "another start holds the instance lock but never listened");
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  app::tuneAllocator();
  const auto home = app::DesktopWorkspaceDefaults::currentHomeDirectory();
  app::SingleInstance instance(agent::Paths::globalDir(home),
                               app::SingleInstance::defaultSocketPath());
  const auto claim = instance.claim();
  // Thousands of stored sessions take a while to read: started first, the listing runs beside
  // the toolkit's start and the first window's building, so that window's first frame shows them.
  // A start that will only hand its link to the running app reads none.
  std::shared_ptr<agent::SessionLibrary> library = std::make_shared<agent::FileSessionLibrary>(
      agent::Paths::sessionsDir(agent::Paths::globalDir(home)));
  if (claim != app::SingleInstance::Claim::heldByAnother) {
    library = std::make_shared<app::ListedAheadSessionLibrary>(std::move(library));
  }
  const app::FontSetup fonts;
  QApplication application(argc, argv);
  QApplication::setStyle(new app::AppStyle);
  QApplication::setApplicationName(QStringLiteral("Brivel"));
  QApplication::setApplicationVersion(QStringLiteral(BRIVEL_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("brivel"));

  const std::string link = linkArgument(QApplication::arguments());
  if (claim != app::SingleInstance::Claim::taken && instance.forwardToRunning(link)) return 0;
  if (!runsAsTheApp(instance, claim, link)) return 0;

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

  return QApplication::exec();
}
