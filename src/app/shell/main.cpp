// The program a user starts: one app per user, its main windows, and the links the desktop
// hands it.

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>

#include "app/core/app_destination.hpp"
#include "app/core/app_logger.hpp"
#include "app/core/app_status.hpp"
#include "app/core/deep_link_intake.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/core/feed_updater.hpp"
#include "app/core/updater_host.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/single_instance.hpp"
#include "app/shell/app_windows.hpp"
#include "app/signin/sign_in_services.hpp"
#include "app/windows/app_composition.hpp"
#include "app/windows/main_window.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/secret_service_keychain.hpp"

namespace {

using namespace brivel;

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

void bringForward(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brivel"));
  QApplication::setApplicationVersion(QStringLiteral(BRIVEL_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("brivel"));

  const std::string link = linkArgument(QApplication::arguments());
  app::SingleInstance instance(app::SingleInstance::defaultSocketPath());
  if (instance.forwardToRunning(link)) return 0;

  app::AppStatus status;
  app::AppComposition composition(app::AppComposition::Options{
      .home = app::DesktopWorkspaceDefaults::currentHomeDirectory(),
      .preferencesFile = runtime::Preferences::defaultFile(),
      .keychain = std::make_shared<platform::SecretServiceKeychain>(),
      .http = std::make_shared<platform::CurlHttpClient>(),
      .main = app::qtMainExecutor(&application)});
  app::DeepLinkIntake deepLinks(
      status, app::DeepLinkIntake::completingWith(composition.account()), {});
  app::UpdaterHost updater([&] {
    return std::make_unique<app::FeedUpdater>(composition.preferences()->string("updates.feedURL"),
                                              BRIVEL_VERSION,
                                              std::make_shared<platform::CurlHttpClient>(),
                                              app::qtMainExecutor(&application));
  });

  app::AppWindows windows(composition, status,
                          app::SignInServices::forAccount(composition.account(),
                                                          composition.preferences(), deepLinks,
                                                          openInBrowser));
  deepLinks.setSettingsOpener(
      [&windows](std::optional<app::SettingsTab> tab) { windows.settings().open(tab); });
  windows.open(app::AppDestination::welcome());

  const auto frontWindow = [&]() -> QWidget* { return windows.front(); };
  if (const auto problem = instance.listen([&](const std::string& message) {
        if (!message.empty()) deepLinks.handleUrlText(message);
        if (auto* window = frontWindow()) bringForward(window);
      })) {
    app::AppLogger::error("app", "links from later starts are not taken: " + *problem);
  }

  // Start-up once the first window is on screen.
  QTimer::singleShot(0, &application, [&] {
    composition.bootstrap();
    try {
      composition.sessions()->addWorkspace(app::DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(
          app::DesktopWorkspaceDefaults::currentHomeDirectory()));
      status.appError.set(std::nullopt);
    } catch (const std::exception& failure) {
      status.appError.set(std::string("Default workspace setup failed: ") + failure.what());
    }
    updater.start();
    status.ready.set(true);
    if (!link.empty()) deepLinks.handleUrlText(link);
  });

  return QApplication::exec();
}
