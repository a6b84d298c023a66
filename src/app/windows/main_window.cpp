/*
 * Builds a top-level window and keeps its header, title, content and side sheet in step with one
 * destination, either a session or the welcome screen. The constructor makes the widgets first and
 * then subscribes and refreshes, because the refresh methods reach straight into those widgets.
 * Later, showDestination, setShownSession, setDiagnosticInputs and the status observables store or
 * signal new state, and the refresh methods derive what is shown from it. The welcome folder has
 * its own path: a pick is stored, refreshWelcomeSelection resolves it, and a listener hears of it
 * only if the result differs from the last one.
 */
#include "app/windows/main_window.hpp"

#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QEvent>
#include <algorithm>
#include <QFileDialog>
#include <filesystem>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "app/core/app_logger.hpp"
#include "app/core/app_status.hpp"
#include "app/core/artifact_side_sheet_metrics.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/core/initial_window_size.hpp"
#include "app/core/main_window_shell_metrics.hpp"
#include "app/core/main_window_toolbar_state.hpp"
#include "app/core/shown_title.hpp"
#include "app/core/workspace_display_name.hpp"
#include "app/windows/artifact_side_sheet.hpp"
#include "app/windows/artifact_split_container.hpp"
#include "app/platform/after_first_frame.hpp"
#include "app/platform/app_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/divider_splitter.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/main_window_header_bar.hpp"
#include "app/windows/media_viewer_window.hpp"
#include "app/windows/spinner.hpp"
#include "app/windows/welcome_view.hpp"
#include "app_runtime/support/preferences.hpp"
#include "chat/text/chat_theme.hpp"

namespace brivel::app {

namespace {

using Metrics = MainWindowShellMetrics;

// The window only reads this entry and does not watch it, so refreshWelcomeSelection has to be
// called after it changes.
constexpr std::string_view kLastActiveWorkspaceKey = "welcome.lastActiveWorkspace";

/// Where a window's geometry is kept: one entry for the main windows, one for the windows
/// opened for a session.
std::string geometryKey(const AppDestination& initialDestination) {
  // The constructor asks once and keeps the answer, so a window that later shows another kind of
  // destination still saves under the entry it started with.
  return initialDestination.isChat() ? "window.session-window.geometry"
                                     : "window.main-window.geometry";
}

constexpr int kStartingTextSize = 11;

/// The spinner above "Starting agent…" that a session shows until its agent runs; `text` is
/// given the line, whose colour follows the palette.
QWidget* makeStartingView(QWidget* parent, QLabel*& text) {
  auto* view = new QWidget(parent);
  auto* column = new QVBoxLayout(view);
  column->setSpacing(12);
  // Equal stretches above and below keep the spinner and its line in the middle of the height.
  column->addStretch(1);
  column->addWidget(new Spinner(20, view), 0, Qt::AlignHCenter);
  text = plainTextLabel(QObject::tr("Starting agent…"), kStartingTextSize, QFont::Normal, view);
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

// The new value is dropped because onChange reads the current state itself. The stored
// unsubscriber refers to the observable without owning it, so the observable must outlive the
// window.
template <class T>
void observe(const runtime::Observable<T>& observable, std::function<void()> onChange,
             std::vector<std::function<void()>>& unsubscribers) {
  const auto token = observable.subscribe([onChange](const T&) { onChange(); });
  unsubscribers.push_back([&observable, token] { observable.unsubscribe(token); });
}

}  // namespace

MainWindow::MainWindow(MainWindowServices services, AppDestination initialDestination,
                       QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      destination_(std::move(initialDestination)),
      artifactSheetWidth_(ArtifactSideSheetMetrics::defaultWidth),
      defaultWorkspacePath_(DesktopWorkspaceDefaults::defaultWorkspacePath()) {
  // Uses the member, since the constructor's parameter has already been moved from.
  geometryKey_ = geometryKey(destination_);
  // Its icon, read and scaled and handed to the display server in several sizes, is not needed
  // for the first frame.
  new AfterFirstFrame(*this, [this] { setWindowIcon(appIcon()); }, this);
  const auto wanted = destination_.isChat()
                          ? InitialWindowSize{Metrics::sessionWindowWidth, Metrics::sessionWindowHeight}
                          : InitialWindowSize{Metrics::defaultWindowWidth, Metrics::defaultWindowHeight};
  // Without a screen the null rectangle passes 0 by 0 to the fitting below.
  const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect();
  const auto fitted = InitialWindowSize::fit(wanted, available.width(), available.height());
  resize(fitted.width, fitted.height);
  // Runs after the resize so that a saved geometry wins over the fitted size; data that Qt cannot
  // restore leaves the fitted size in place. Base64 carries the binary geometry through a store of
  // strings.
  if (services_.preferences) {
    if (const auto saved = services_.preferences->string(geometryKey_)) {
      restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)));
    }
  }

  shell_ = new DividerSplitter(Qt::Horizontal, this);
  // The divider stops at a column's minimum width instead of collapsing the column to nothing.
  shell_->setChildrenCollapsible(false);

  sidebarColumn_ = new QWidget(shell_);
  sidebarColumn_->setObjectName("sidebar");
  sidebarColumn_->setMinimumWidth(Metrics::minimumSidebarWidth);
  auto* sidebarLayout = new QVBoxLayout(sidebarColumn_);
  sidebarLayout->setContentsMargins(0, 0, 0, 0);

  detail_ = new QWidget(shell_);
  // This is the least width without the side sheet; presentArtifact raises it by the sheet's width
  // and closeArtifactSheet puts it back.
  detail_->setMinimumWidth(Metrics::minimumTranscriptWidth);
  auto* detailColumn = new QVBoxLayout(detail_);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(0);
  headerBar_ = new MainWindowHeaderBar(detail_);
  headerBar_->setOnOpenWindow([this](const OpenWindowTarget& target) {
    if (services_.openWindow) services_.openWindow(target);
  });
  detailColumn->addWidget(headerBar_);

  auto* transcriptColumn = new QWidget();
  // One content colour behind the welcome screen, the transcript and the composer's margins.
  transcriptColumn->setBackgroundRole(QPalette::Base);
  // A child widget paints no background of its own by default, so the role set above would not
  // show without this.
  transcriptColumn->setAutoFillBackground(true);
  auto* transcriptLayout = new QVBoxLayout(transcriptColumn);
  transcriptLayout->setContentsMargins(0, 0, 0, 0);
  transcriptLayout->setSpacing(0);
  content_ = new QStackedWidget(transcriptColumn);
  welcome_ = new WelcomeView([this](const std::string& cwd) { return workspaceName(cwd); },
                             defaultWorkspacePath_, content_);
  welcome_->setOnSelect([this](const std::string& cwd) {
    welcomeSelectedCwd_ = cwd;
    refreshWelcomeSelection();
  });
  welcome_->setOnOpenFolder([this] { openFolder(); });
  starting_ = makeStartingView(content_, startingText_);
  setTextColor(startingText_, Tokens::Transcript::tertiaryText(palette()));
  content_->addWidget(welcome_);
  content_->addWidget(starting_);
  transcriptLayout->addWidget(content_, 1);
  // The composer keeps to the transcript's column, with the column's padding above it too.
  composerSlot_ = new QHBoxLayout();
  composerSlot_->setContentsMargins(chat::ChatTheme::Layout::columnPadding,
                                    chat::ChatTheme::Layout::columnPadding,
                                    chat::ChatTheme::Layout::columnPadding, 0);
  composerSlot_->setSpacing(0);
  transcriptLayout->addLayout(composerSlot_);

  // The container calls this when it needs the sheet. Storing the pointer on the way is what lets
  // presentArtifact fill it; until then sideSheet_ is null.
  const auto makeSideSheet = [this] {
    sideSheet_ = new ArtifactSideSheet();
    sideSheet_->setOnClose([this] { closeArtifactSheet(); });
    return static_cast<QWidget*>(sideSheet_);
  };
  split_ = new ArtifactSplitContainer(
      transcriptColumn, makeSideSheet,
      {.minPrimaryWidth = Metrics::minimumTranscriptWidth,
       .minInspectorWidth = ArtifactSideSheetMetrics::minWidth,
       .maxInspectorWidth = ArtifactSideSheetMetrics::maxWidth},
      artifactSheetWidth_, detail_);
  // Remembers the width the container reports, so the next artifact opens the sheet as wide as the
  // last one was left.
  split_->setOnInspectorWidthChanged([this](double width) { artifactSheetWidth_ = width; });
  detailColumn->addWidget(split_, 1);

  shell_->addWidget(sidebarColumn_);
  shell_->addWidget(detail_);
  // Width gained when the window grows goes to the detail area, while the sidebar keeps its own.
  shell_->setStretchFactor(0, 0);
  shell_->setStretchFactor(1, 1);
  shell_->setSizes({Metrics::idealSidebarWidth, Metrics::idealTranscriptWidth});
  shell_->setMinimumHeight(Metrics::minimumWindowHeight);
  setCentralWidget(shell_);

  if (services_.status != nullptr) {
    // One callback serves all four observables because refreshHeader reads every value afresh.
    const auto refresh = [this] { refreshHeader(); };
    observe(services_.status->ready, refresh, unsubscribers_);
    observe(services_.status->bootstrapError, refresh, unsubscribers_);
    observe(services_.status->credentialError, refresh, unsubscribers_);
    observe(services_.status->appError, refresh, unsubscribers_);
  }
  // Recorded before the first refresh so that the starting folder counts as already shown;
  // onWelcomeWorkspaceChanged_ is meant for later differences.
  shownWelcomeCwd_ = resolvedWelcomeCwd();
  refreshWorkspaces();
  keepColumnsInside();
  // The session id is compared with itself here, so no sheet is closed and the call just brings up
  // the content, header and title.
  showDestination(destination_);
  refreshHeader();
}

MainWindow::~MainWindow() {
  // The callbacks capture this window and the status outlives it, so one left subscribed would run
  // on a destroyed object.
  for (const auto& unsubscribe : unsubscribers_) unsubscribe();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The starting line's colour belongs to the palette it was set under.
  if (event->type() == QEvent::PaletteChange && startingText_ != nullptr) {
    setTextColor(startingText_, Tokens::Transcript::tertiaryText(palette()));
  }
  // Qt sends this event when activation is lost as well as gained; isActiveWindow() keeps only the
  // gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivated_) {
    onActivated_();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (services_.preferences) {
    // A failed save is logged and the window still closes; an exception must not escape into Qt's
    // event loop.
    try {
      services_.preferences->setString(geometryKey_, saveGeometry().toBase64().toStdString());
    } catch (const std::exception& failure) {
      AppLogger::error("MainWindow", std::string("window geometry not saved: ") + failure.what());
    }
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::showDestination(const AppDestination& destination) {
  // Compared before destination_ is replaced, as afterwards the two ids would always match.
  if (destination.activeSessionId() != destination_.activeSessionId()) closeArtifactSheet();
  destination_ = destination;
  showContent();
  refreshHeader();
  refreshTitle();
}

void MainWindow::setShownSession(std::optional<runtime::SessionInfo> row) {
  shownSession_ = std::move(row);
  refreshTitle();
}

void MainWindow::refreshTitle() {
  const auto& id = destination_.activeSessionId();
  // The row and the destination arrive by separate calls and can disagree for a while. With the
  // destination on session b and the row still for a, the title falls back to the welcome folder's
  // name and the subtitle stays empty.
  const bool isShown = id && shownSession_ && shownSession_->sessionId == *id;
  // The title bar lays out a title as a sidebar row does, whatever length it was stored at.
  navigationTitle_ =
      ShownTitle::of(isShown ? shownSession_->displayTitle() : workspaceName(resolvedWelcomeCwd()));
  navigationSubtitle_ = isShown ? ShownTitle::of(workspaceName(shownSession_->cwd)) : std::string();
  // One title line on this platform: the subtitle follows the title after a dash.
  auto title = QString::fromStdString(navigationTitle_);
  if (!navigationSubtitle_.empty()) {
    // A title "Fix build" with the subtitle "api" becomes "Fix build — api".
    title += QStringLiteral(" \u2014 ") + QString::fromStdString(navigationSubtitle_);
  }
  setWindowTitle(title);
}

// Nothing is cached, so a changed display name is picked up the next time a caller refreshes.
std::string MainWindow::workspaceName(const std::string& cwd) const {
  std::optional<std::string> stored;
  if (services_.preferences) {
    stored = services_.preferences->string(WorkspaceDisplayName::preferenceKey(cwd));
  }
  return WorkspaceDisplayName::resolve(cwd, stored, defaultWorkspacePath_);
}

std::string MainWindow::composerCwd() const {
  const auto& id = destination_.activeSessionId();
  // The same id test as in refreshTitle: a row left from another session must not decide where the
  // composer works.
  if (id && shownSession_ && shownSession_->sessionId == *id) return shownSession_->cwd;
  return resolvedWelcomeCwd();
}

std::string MainWindow::composerPlaceholder() const {
  if (destination_.isChat()) return "Message\u2026";
  // Trailing separators name no folder of their own; "/" alone stays "/".
  auto folder = resolvedWelcomeCwd();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "/srv/api//" has been cut to "/srv/api" and gives "Ask in api…". The root is handled apart
  // because filename() of "/" is empty.
  const auto name = folder == "/" ? folder : std::filesystem::path(folder).filename().string();
  return "Ask in " + name + "\u2026";
}

void MainWindow::showContent() {
  // A session without a transcript shows the starting view, so setTranscript(nullptr) is enough to
  // return to it.
  QWidget* chat = transcript_ != nullptr ? transcript_ : starting_;
  content_->setCurrentWidget(destination_.isChat() ? chat : static_cast<QWidget*>(welcome_));
}

void MainWindow::setTranscript(QWidget* transcript) {
  // removeWidget only takes the page out of the stack, hence the delete. The old page is gone
  // before the new one is stored, so callers must not pass the current transcript again or keep a
  // pointer to it.
  if (transcript_ != nullptr) {
    content_->removeWidget(transcript_);
    delete transcript_;
  }
  transcript_ = transcript;
  if (transcript_ != nullptr) content_->addWidget(transcript_);
  showContent();
}

void MainWindow::setSidebar(QWidget* sidebar) {
  auto* layout = sidebarColumn_->layout();
  // takeAt hands over the layout item, which does not own its widget, so both are deleted. Taking
  // index 0 repeatedly empties the layout, ending on null.
  while (auto* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  layout->addWidget(sidebar);
}

void MainWindow::setSidebarVisible(bool isVisible) { sidebarColumn_->setVisible(isVisible); }

// isVisible() would be false for as long as the window itself is not shown; isHidden() tells only
// whether the column was hidden.
bool MainWindow::isSidebarVisible() const { return !sidebarColumn_->isHidden(); }

void MainWindow::setComposer(QWidget* composer) {
  while (auto* item = composerSlot_->takeAt(0)) {
    // The stretches are items too; their widget() is null and deleting null does nothing.
    delete item->widget();
    delete item;
  }
  // Stretched far more than the space either side, so it takes the width up to its maximum
  // and the two share what is left evenly.
  constexpr int kComposerStretch = 1000;
  // Below this maximum the 1 : 1000 : 1 stretches leave the composer nearly everything: of 1002
  // pixels it gets 1000 and each side 1.
  composer->setMaximumWidth(chat::ChatTheme::Layout::maxColumnWidth);
  composerSlot_->addStretch(1);
  composerSlot_->addWidget(composer, kComposerStretch);
  composerSlot_->addStretch(1);
}

void MainWindow::setDiagnosticInputs(ConnectionDiagnosticSources inputs) {
  diagnosticInputs_ = std::move(inputs);
  refreshHeader();
}

std::optional<ConnectionBannerState> MainWindow::connectionBannerState() const {
  // Works on a copy, so what is cleared below for one destination is still there when the window
  // shows the other.
  auto sources = diagnosticInputs_;
  // With a status present, its three errors replace whatever setDiagnosticInputs supplied for
  // those fields.
  if (services_.status != nullptr) {
    sources.bootstrapError = services_.status->bootstrapError.value();
    sources.credentialError = services_.status->credentialError.value();
    sources.appError = services_.status->appError.value();
  }
  // The session's own problems only while the window shows it; a failed creation only on the
  // welcome screen it was typed on.
  if (!destination_.isChat()) {
    sources.runtimeDiagnostic.reset();
    sources.resourceDiagnostics.clear();
  } else {
    sources.createFailure.reset();
  }
  return sources.bannerState();
}

void MainWindow::refreshHeader() {
  // A window without a status counts as not ready.
  const bool ready = services_.status != nullptr && services_.status->ready.value();
  headerBar_->setState(connectionBannerState(), ready,
                       MainWindowToolbarState::openWindowTarget(destination_));
}

void MainWindow::presentArtifact(const chat::ChatArtifact& artifact) {
  presentedArtifact_ = artifact;
  // Set before the sheet is shown, so that it opens at the remembered width.
  split_->setInspectorWidth(artifactSheetWidth_);
  // The first showing makes the sheet.
  split_->setInspectorVisible(true);
  sideSheet_->setArtifact(artifact);
  // The cast drops fractions: a width of 360.5 adds 360 to the transcript's minimum.
  const int sheet = static_cast<int>(artifactSheetWidth_);
  detail_->setMinimumWidth(Metrics::minimumTranscriptWidth + sheet);
  keepColumnsInside();
}

void MainWindow::presentMedia(const chat::ChatMedia& media) {
  if (mediaViewer_ == nullptr) mediaViewer_ = new MediaViewerWindow(this);
  mediaViewer_->setMedia(media);
  mediaViewer_->show();
  // The viewer is reused, so it may already be open behind other windows, where show() alone would
  // not bring it forward.
  mediaViewer_->raise();
  mediaViewer_->activateWindow();
}

void MainWindow::keepColumnsInside() {
  // The columns' least width, the sheet's included, becomes the window's; a narrower window
  // grows to it rather than cutting the sheet off.
  centralWidget()->updateGeometry();
  // Qt normally recomputes layouts later from the event loop; activating now makes the hints read
  // next include the minimum just changed.
  layout()->activate();
  const int least = std::max(minimumSizeHint().width(), shell_->minimumSizeHint().width());
  setMinimumWidth(least);
  // With a least width of 900, a window 800 wide grows to 900 and one 1200 wide stays. Nothing
  // here shrinks it again once the sheet closes.
  if (width() < least) resize(least, height());
}

void MainWindow::closeArtifactSheet() {
  // Makes repeated calls harmless, as showDestination calls this whether or not a sheet is open.
  if (!presentedArtifact_) return;
  presentedArtifact_.reset();
  split_->setInspectorVisible(false);
  detail_->setMinimumWidth(Metrics::minimumTranscriptWidth);
  keepColumnsInside();
}

std::string MainWindow::lastActiveWorkspace() const {
  // No preferences and no stored entry both come back as an empty string.
  if (!services_.preferences) return {};
  return services_.preferences->string(kLastActiveWorkspaceKey).value_or("");
}

std::string MainWindow::resolvedWelcomeCwd() const {
  return DesktopWorkspaceDefaults::resolvedWelcomeWorkspace(
      welcomeSelectedCwd_, lastActiveWorkspace(), defaultWorkspacePath_);
}

std::vector<std::string> MainWindow::welcomeWorkspaceSeeds() const {
  return DesktopWorkspaceDefaults::welcomeWorkspaceSeeds(lastActiveWorkspace(),
                                                         defaultWorkspacePath_);
}

std::string MainWindow::welcomeWorkspaceSeedKey() const {
  return DesktopWorkspaceDefaults::welcomeWorkspaceSeedKey(welcomeWorkspaceSeeds());
}

bool MainWindow::seedWelcomeWorkspaces() {
  const auto seeds = welcomeWorkspaceSeeds();
  auto key = DesktopWorkspaceDefaults::welcomeWorkspaceSeedKey(seeds);
  // The same seeds as last time add nothing, and false tells refreshWelcomeSelection that the list
  // need not be read again.
  if (key == seededWorkspaceKey_) return false;
  // Noted before adding: each addition may list the workspaces again, which comes back here.
  seededWorkspaceKey_ = std::move(key);
  // The key stays noted even when there is no service to add with, so the next call with these
  // seeds stops at the comparison above.
  if (!services_.addWorkspace) return false;
  for (const auto& seed : seeds) services_.addWorkspace(seed);
  return true;
}

void MainWindow::refreshWorkspaces() {
  // Seeding comes before listing so that the list read next can include the seeds; the seeding
  // inside refreshWelcomeSelection then normally finds the same key and does nothing.
  seedWelcomeWorkspaces();
  listWorkspaces();
  refreshWelcomeSelection();
}

void MainWindow::listWorkspaces() {
  welcome_->setWorkspaces(services_.workspaces ? services_.workspaces()
                                               : std::vector<std::string>{});
}

void MainWindow::refreshWelcomeSelection() {
  // Another last active workspace is listed at once, sessions or not.
  if (seedWelcomeWorkspaces()) listWorkspaces();
  const auto resolved = resolvedWelcomeCwd();
  welcome_->setResolvedCwd(resolved);
  // Comes before the early return, because the folder's display name can change while the folder
  // stays the same.
  refreshTitle();
  if (resolved == shownWelcomeCwd_) return;
  // Stored before the callback, so a listener that refreshes again finds no difference and is not
  // called in a loop.
  shownWelcomeCwd_ = resolved;
  if (onWelcomeWorkspaceChanged_) onWelcomeWorkspaceChanged_();
}

void MainWindow::openFolder() {
  std::optional<std::string> chosen;
  if (services_.chooseFolder) {
    chosen = services_.chooseFolder();
  } else {
    const auto folder = QFileDialog::getExistingDirectory(this, tr("Open folder…"));
    // A cancelled dialog returns an empty string, which leaves chosen unset and ends the method
    // without touching the selection.
    if (!folder.isEmpty()) chosen = folder.toStdString();
  }
  if (!chosen) return;
  if (services_.addWorkspace) services_.addWorkspace(*chosen);
  // Both ways of choosing end as a welcome pick, and the refresh after it reads the list with the
  // folder already added.
  welcomeSelectedCwd_ = *chosen;
  refreshWorkspaces();
}

}  // namespace brivel::app
