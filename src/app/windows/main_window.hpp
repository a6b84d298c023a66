#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMainWindow>

#include "app/core/app_destination.hpp"
#include "app/core/connection_diagnostic_sources.hpp"
#include "app_runtime/sessions/session_info.hpp"
#include "app_runtime/support/observable.hpp"
#include "app/windows/main_window_services.hpp"
#include "chat/model/chat_artifact.hpp"
#include "chat/model/chat_media.hpp"

class QSplitter;
class QStackedWidget;
class QHBoxLayout;
class QLabel;

namespace brivel::app {

class ArtifactSideSheet;
class ArtifactSplitContainer;
class MainWindowHeaderBar;
class MediaViewerWindow;
class WelcomeView;

/// One main window: a sidebar column and the detail area, which holds the header bar, the
/// transcript column (the welcome screen or the session, with the composer below) and the
/// artifact side sheet beside it.
class MainWindow : public QMainWindow {
 public:
  MainWindow(MainWindowServices services, AppDestination initialDestination,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  [[nodiscard]] const AppDestination& destination() const noexcept { return destination_; }
  /// Shows `destination`; a change of the active session closes the side sheet.
  void showDestination(const AppDestination& destination);

  /// The stored row of the session shown, none on the welcome screen or while the store does
  /// not hold it; the window's title follows it.
  void setShownSession(std::optional<runtime::SessionInfo> row);
  /// The session's title, else the name of the welcome screen's folder.
  [[nodiscard]] const std::string& navigationTitle() const noexcept { return navigationTitle_; }
  /// The name of the shown session's workspace; empty without a stored session.
  [[nodiscard]] const std::string& navigationSubtitle() const noexcept {
    return navigationSubtitle_;
  }
  /// What the empty composer says: "Message…" in a session, "Ask in <folder>…" on the welcome
  /// screen.
  [[nodiscard]] std::string composerPlaceholder() const;
  /// The folder the composer works in: the shown session's, else the welcome screen's.
  [[nodiscard]] std::string composerCwd() const;

  /// Puts the sidebar into its column, replacing what was there.
  void setSidebar(QWidget* sidebar);
  /// Shows or hides the sidebar column.
  void setSidebarVisible(bool isVisible);
  [[nodiscard]] bool isSidebarVisible() const;
  /// Puts the composer below the transcript column, replacing what was there.
  void setComposer(QWidget* composer);
  /// Shows `transcript` (the window takes it) for the session on screen in place of the
  /// starting view; none puts the starting view back.
  void setTranscript(QWidget* transcript);
  /// The diagnostics that do not come from the app's status: the model catalogue's error, the
  /// session library's problems and the shown session's runtime and resource problems.
  void setDiagnosticInputs(ConnectionDiagnosticSources inputs);
  [[nodiscard]] std::optional<ConnectionBannerState> connectionBannerState() const;

  void presentArtifact(const chat::ChatArtifact& artifact);
  void closeArtifactSheet();
  [[nodiscard]] const std::optional<chat::ChatArtifact>& presentedArtifact() const noexcept {
    return presentedArtifact_;
  }
  [[nodiscard]] double artifactSheetWidth() const noexcept { return artifactSheetWidth_; }
  /// Shows `media` in the window's image viewer, brought to the front.
  void presentMedia(const chat::ChatMedia& media);
  /// The image viewer; null until an image was first opened.
  [[nodiscard]] MediaViewerWindow* mediaViewer() const noexcept { return mediaViewer_; }

  /// The welcome screen's pick and the folder it resolves to.
  [[nodiscard]] const std::optional<std::string>& welcomeSelectedCwd() const noexcept {
    return welcomeSelectedCwd_;
  }
  [[nodiscard]] std::string resolvedWelcomeCwd() const;
  /// The folders the welcome screen lists even without sessions: the default workspace, then
  /// the last active workspace while it is a folder. Each is added to the workspaces when the
  /// window is made and again whenever the list changes.
  [[nodiscard]] std::vector<std::string> welcomeWorkspaceSeeds() const;
  [[nodiscard]] std::string welcomeWorkspaceSeedKey() const;
  /// Reads the workspace list again.
  void refreshWorkspaces();
  /// Resolves the welcome screen's folder again, as after the last active workspace changed.
  void refreshWelcomeSelection();
  /// Called whenever the folder the welcome screen proposes changes (a pick, or another last
  /// active workspace).
  void setOnWelcomeWorkspaceChanged(std::function<void()> onChange) {
    onWelcomeWorkspaceChanged_ = std::move(onChange);
  }
  /// Called whenever the window becomes the active one.
  void setOnActivated(std::function<void()> onActivated) { onActivated_ = std::move(onActivated); }

  [[nodiscard]] QSplitter* shell() const noexcept { return shell_; }
  [[nodiscard]] QWidget* sidebarColumn() const noexcept { return sidebarColumn_; }
  [[nodiscard]] QWidget* detailArea() const noexcept { return detail_; }
  [[nodiscard]] MainWindowHeaderBar* headerBar() const noexcept { return headerBar_; }
  [[nodiscard]] WelcomeView* welcomeView() const noexcept { return welcome_; }
  [[nodiscard]] QWidget* startingView() const noexcept { return starting_; }
  [[nodiscard]] ArtifactSplitContainer* splitContainer() const noexcept { return split_; }
  /// Null until an artifact was first presented.
  [[nodiscard]] ArtifactSideSheet* sideSheet() const noexcept { return sideSheet_; }

 protected:
  /// Keeps the window's geometry for the next window of its kind.
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshHeader();
  // The welcome screen, or for a session its transcript once there is one, else the starting view.
  void showContent();
  /// Makes the columns' least width the window's, growing the window when it is narrower.
  void keepColumnsInside();
  void refreshTitle();
  [[nodiscard]] std::string workspaceName(const std::string& cwd) const;
  [[nodiscard]] std::string lastActiveWorkspace() const;
  /// Adds the seeds to the workspaces when they differ from the ones last added; whether it did.
  bool seedWelcomeWorkspaces();
  void listWorkspaces();
  void openFolder();

  MainWindowServices services_;
  AppDestination destination_;
  ConnectionDiagnosticSources diagnosticInputs_;
  std::optional<chat::ChatArtifact> presentedArtifact_;
  double artifactSheetWidth_;
  std::optional<std::string> welcomeSelectedCwd_;
  // The folder the welcome screen last proposed, to tell when that changes.
  std::string shownWelcomeCwd_;
  // The seeds last added, none before the first time.
  std::optional<std::string> seededWorkspaceKey_;
  std::function<void()> onWelcomeWorkspaceChanged_;
  std::function<void()> onActivated_;
  std::optional<runtime::SessionInfo> shownSession_;
  std::string navigationTitle_;
  std::string navigationSubtitle_;
  std::string defaultWorkspacePath_;
  std::string geometryKey_;
  std::vector<std::function<void()>> unsubscribers_;

  QSplitter* shell_ = nullptr;
  QWidget* sidebarColumn_ = nullptr;
  QWidget* detail_ = nullptr;
  MainWindowHeaderBar* headerBar_ = nullptr;
  QStackedWidget* content_ = nullptr;
  WelcomeView* welcome_ = nullptr;
  QWidget* starting_ = nullptr;
  QLabel* startingText_ = nullptr;
  QWidget* transcript_ = nullptr;
  QHBoxLayout* composerSlot_ = nullptr;
  ArtifactSplitContainer* split_ = nullptr;
  ArtifactSideSheet* sideSheet_ = nullptr;
  MediaViewerWindow* mediaViewer_ = nullptr;
};

}  // namespace brivel::app
