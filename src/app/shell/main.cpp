// The program a user starts: one app per user, its main windows, and the links the desktop
// hands it.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_destination.hpp"
#include "app/core/app_logger.hpp"
#include "app/core/app_status.hpp"
#include "app/core/deep_link_intake.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/core/feed_updater.hpp"
#include "app/core/updater_host.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/single_instance.hpp"
#include "app/windows/main_window.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"

namespace {

using namespace brivel;

/// The link the desktop passed on the command line ("brivel %u"), if any.
std::string linkArgument(const QStringList& arguments) {
  for (qsizetype index = 1; index < arguments.size(); ++index) {
    if (!arguments[index].startsWith('-')) return arguments[index].toStdString();
  }
  return {};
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
  auto preferences = std::make_shared<runtime::Preferences>(runtime::Preferences::defaultFile());
  std::vector<std::string> workspaces;
  app::DeepLinkIntake deepLinks(status, {}, {});
  app::UpdaterHost updater([&] {
    return std::make_unique<app::FeedUpdater>(preferences->string("updates.feedURL"),
                                              BRIVEL_VERSION,
                                              std::make_shared<platform::CurlHttpClient>(),
                                              app::qtMainExecutor(&application));
  });

  std::vector<QPointer<app::MainWindow>> windows;
  std::function<void(const app::AppDestination&)> openWindow;
  openWindow = [&](const app::AppDestination& destination) {
    app::MainWindowServices services{
        .status = &status,
        .preferences = preferences,
        .workspaces = [&] { return workspaces; },
        .addWorkspace =
            [&](const std::string& cwd) {
              if (std::find(workspaces.begin(), workspaces.end(), cwd) == workspaces.end()) {
                workspaces.push_back(cwd);
              }
              for (const auto& window : windows) {
                if (window) window->refreshWorkspaces();
              }
            },
        .chooseFolder = {},
        .openWindow =
            [&](const app::OpenWindowTarget& target) {
              openWindow(target.sessionId() ? app::AppDestination::session(*target.sessionId())
                                            : app::AppDestination::welcome());
            },
    };
    auto* window = new app::MainWindow(std::move(services), destination);
    window->setAttribute(Qt::WA_DeleteOnClose);
    windows.emplace_back(window);
    window->show();
  };
  openWindow(app::AppDestination::welcome());

  const auto frontWindow = [&]() -> QWidget* {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if (*it) return it->data();
    }
    return nullptr;
  };
  if (const auto problem = instance.listen([&](const std::string& message) {
        if (!message.empty()) deepLinks.handleUrlText(message);
        if (auto* window = frontWindow()) bringForward(window);
      })) {
    app::AppLogger::error("app", "links from later starts are not taken: " + *problem);
  }

  // Start-up once the first window is on screen.
  QTimer::singleShot(0, &application, [&] {
    try {
      workspaces.push_back(app::DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(
          app::DesktopWorkspaceDefaults::currentHomeDirectory()));
      status.appError.set(std::nullopt);
    } catch (const std::exception& failure) {
      status.appError.set(std::string("Default workspace setup failed: ") + failure.what());
    }
    for (const auto& window : windows) {
      if (window) window->refreshWorkspaces();
    }
    updater.start();
    status.ready.set(true);
    if (!link.empty()) deepLinks.handleUrlText(link);
  });

  return QApplication::exec();
}
