#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_destination.hpp"
#include "app/core/app_status.hpp"
#include "app/platform/attachment_intake.hpp"
#include "app/shell/quit_key.hpp"
#include "app/shell/settings_window_host.hpp"
#include "app/signin/sign_in_services.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/sessions/session_info.hpp"

namespace brivel::chat {
class ChatMediaDisplayCache;
class ChatRenderWorker;
}

namespace brivel::runtime {
class BackgroundQueue;
class Session;
}

namespace brivel::app {

class AppComposition;
class ComposerArea;
class MainWindow;
class WindowDiagnostics;
class WindowSession;

/// The app's main windows: each gets its navigation, the sidebar over the session store and a
/// composer for what it shows, all made from the composition root's services. Main thread only.
class AppWindows {
 public:
  /// Borrows `app` and `status`, which outlive every window. `signIn` is the account every
  /// sidebar's footer shows; none offers no sign-in. `build` is what the settings name as the
  /// program's build, none where it is not known.
  AppWindows(AppComposition& app, AppStatus& status, SignInServices signIn = {},
             std::optional<std::string> build = std::nullopt);
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  /// The app's Quit, which Ctrl+Q, the menu and the quit signals run: every window closes, and
  /// the program ends its event loop once the last one has; the running turns are stopped and
  /// their results written as the app is taken down after it.
  static void quit();
  /// Opens a window on `destination` and shows it.
  MainWindow* open(const AppDestination& destination);
  [[nodiscard]] WindowSession* navigation(const MainWindow* window) const;
  /// The window last active (or else last opened), if any is open.
  [[nodiscard]] MainWindow* front() const;
  /// The app's one settings window.
  [[nodiscard]] SettingsWindowHost& settings() noexcept { return settings_; }

 private:
  void showComposer(MainWindow& window, WindowSession& navigation);
  /// Seeds the window's welcome composer. A seed made while the stored default is not listed
  /// (its route opens once the account is back) stands in for it: it is not stored as the
  /// default, and gives way to the default once that is listed.
  void seedWelcomeComposer(const MainWindow& window, WindowSession& navigation);
  /// The store's row of the session `destination` names; none on the welcome screen.
  [[nodiscard]] std::optional<runtime::SessionInfo> shownRow(const AppDestination& destination) const;
  /// The shown session's transcript once it has started; until then the starting view.
  void showTranscript(MainWindow& window, WindowSession& navigation);
  void stopWatchingStart(const MainWindow& window);
  /// Has the catalogue look at its cache file again when the window's composer moved to
  /// another folder.
  void reloadCatalogueOnNewFolder(const MainWindow& window);

  // A shown session that has not started yet, watched so its transcript appears when it does.
  struct StartWatch {
    std::shared_ptr<runtime::Session> session;
    uint64_t token = 0;
  };

  AppComposition& app_;
  AppStatus& status_;
  SignInServices signIn_;
  AttachmentIntake intake_;
  // Ctrl+Q in the windows the main windows' menu does not reach.
  QuitKey quitKey_;
  SettingsWindowHost settings_;
  // The threads every window's transcript lays its rows out on and reads earlier pages on;
  // each host holds them too.
  std::shared_ptr<chat::ChatRenderWorker> renderWorker_;
  std::shared_ptr<runtime::BackgroundQueue> pageLoader_;
  // The decoded images of every window's transcript, in one cache.
  std::shared_ptr<chat::ChatMediaDisplayCache> mediaDisplayCache_;
  std::map<const MainWindow*, std::unique_ptr<WindowSession>> windows_;
  // Least recently active first.
  std::vector<MainWindow*> order_;
  std::map<const MainWindow*, StartWatch> startWatches_;
  std::map<const MainWindow*, std::unique_ptr<WindowDiagnostics>> diagnostics_;
  // The composer each window shows; the window owns it and only showComposer replaces it.
  std::map<const MainWindow*, ComposerArea*> composers_;
  // True while a welcome composer is seeded rather than picked by the user.
  bool seedingWelcome_ = false;
  // The model each window's welcome composer was seeded with in place of an unlisted default.
  std::map<const MainWindow*, runtime::ModelSelection> standIns_;
  // The folder each window's composer worked in when the catalogue was last reloaded for it.
  std::map<const MainWindow*, std::string> composerCwds_;
  std::optional<bool> canConfineCommands_;
};

}  // namespace brivel::app
