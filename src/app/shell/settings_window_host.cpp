/*
 * Creates the settings window on demand from the composition root's services and gives it the
 * routing a requested tab travels through. One path serves both a first and a repeated open: post
 * the tab, build a window if the tracked pointer is null, then bring it forward. That pointer
 * clears itself when the window is destroyed.
 */
#include "app/shell/settings_window_host.hpp"

#include "app/core/desktop_workspace_defaults.hpp"
#include "app/settings/settings_window.hpp"
#include "app/windows/app_composition.hpp"
#include "app_runtime/accounts/account.hpp"

namespace brivel::app {

SettingsWindowHost::SettingsWindowHost(AppComposition& app, AppVersionInfo versionInfo,
                                       SignInServices signIn,
                                       std::function<void()> newWindow)
    : app_(app),
      versionInfo_(std::move(versionInfo)),
      signIn_(std::move(signIn)),
      newWindow_(std::move(newWindow)),
      verifier_(app.http(), app.mainExecutor()) {}

// Deletes a window that is still open while the host's members still exist; with a null pointer
// the delete does nothing.
SettingsWindowHost::~SettingsWindowHost() { delete window_.data(); }

SettingsWindow* SettingsWindowHost::window() const { return window_; }

void SettingsWindowHost::open(std::optional<SettingsTab> tab) {
  if (tab) app_.settingsRouting().pendingTab.set(tab);
  if (!window_) {
    const auto& account = app_.account();
    window_ = new SettingsWindow(SettingsWindow::Context{
        .services = {.apiKeys = app_.apiKeys(),
                     .cliIntegrations = app_.cliIntegrations(),
                     .catalog = app_.catalog(),
                     .validateKey = verifier_.validator(),
                     .openBrowser = signIn_.openBrowser},
        .routing = &app_.settingsRouting(),
        .home = app_.home(),
        .versionInfo = versionInfo_,
        .account = {.currentUser = &account->currentUser(),
                    .lastRefreshError = &account->lastRefreshError(),
                    .signOut =
                        [account](std::function<void()> done) {
                          // The lambda keeps its own copy of the account pointer, so it does not
                          // depend on the local reference, which ends with `open`.
                          account->signOut(std::move(done));
                        },
                    .signIn = signIn_},
        .sessions = {
            .store = app_.sessions(),
            .preferences = app_.preferences(),
            .defaultWorkspacePath = DesktopWorkspaceDefaults::defaultWorkspacePath(app_.home()),
            .now = {}},
        .newWindow = newWindow_});
    // Closing destroys the window instead of hiding it, which empties `window_` and makes a later
    // open build a new one.
    window_->setAttribute(Qt::WA_DeleteOnClose);
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace brivel::app
