#include "app/shell/app_windows.hpp"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "agent/env/posix_execution_env.hpp"
#include "app/composer/composer_area.hpp"
#include "app/composer/omni_box.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/focus_ring_overlay.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/shell/app_menu_bar.hpp"
#include "app/shell/window_diagnostics.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/app_composition.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/session_start_failure_view.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/models/composer_selection.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/slash_command.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "chat/media/chat_media_display_cache.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/session/transcript_source.hpp"
#include "chat/view/chat_list_view.hpp"

namespace brivel::app {

AppWindows::AppWindows(AppComposition& app, AppStatus& status, SignInServices signIn,
                       std::optional<std::string> build)
    : app_(app),
      status_(status),
      signIn_(std::move(signIn)),
      intake_(app.mainExecutor()),
      quitKey_(quit),
      // Settings can be the only window left; a new main window is opened from it too.
      settings_(app, AppVersionInfo{.version = BRIVEL_VERSION, .build = std::move(build)}, signIn_,
                [this] { open(AppDestination::welcome()); }),
      renderWorker_(std::make_shared<chat::ChatRenderWorker>()),
      // The pages of transcripts still to be read at quit have no one to show them to.
      pageLoader_(
          std::make_shared<runtime::BackgroundQueue>(runtime::BackgroundQueue::Posted::drop)),
      mediaDisplayCache_(std::make_shared<chat::ChatMediaDisplayCache>()) {}

AppWindows::~AppWindows() {
  // Each window leaves order_ as it goes.
  for (auto* window : std::vector<MainWindow*>(order_)) delete window;
}

void AppWindows::quit() { QApplication::closeAllWindows(); }

MainWindow* AppWindows::open(const AppDestination& destination) {
  const auto store = app_.sessions();
  MainWindowServices services{
      .status = &status_,
      .preferences = app_.preferences(),
      .workspaces = [store] { return store->workspaces().value(); },
      .addWorkspace = [store](const std::string& cwd) { store->addWorkspace(cwd); },
      .chooseFolder = {},
      .openWindow =
          [this](const OpenWindowTarget& target) {
            open(target.sessionId() ? AppDestination::session(*target.sessionId())
                                    : AppDestination::welcome());
          },
  };
  // A window opened for one session is a session window from the start: its size and the
  // geometry it keeps are that kind's.
  auto* window = new MainWindow(std::move(services), destination);
  window->setAttribute(Qt::WA_DeleteOnClose);
  const auto catalog = app_.catalog();
  auto navigation = std::make_unique<WindowSession>(WindowSession::Services{
      .store = store,
      .starts = &app_.starts(),
      .makeBindings = [this](const std::string& cwd) { return app_.bindings(cwd); },
      .availableModels = [catalog] { return catalog->models().value(); },
      .defaultModel =
          [catalog]() -> std::optional<runtime::ModelSelection> {
            const auto& chosen = catalog->defaultModel().value();
            if (chosen.id.empty()) return std::nullopt;
            return chosen;
          },
      .preferences = app_.preferences()},
      destination);
  auto* sidebar = new SidebarView(SidebarServices{
      .store = store,
      .preferences = app_.preferences(),
      .defaultWorkspacePath = DesktopWorkspaceDefaults::defaultWorkspacePath(app_.home()),
      .destination = [nav = navigation.get()] { return nav->destination().value(); },
      .navigate =
          [this, nav = navigation.get()](const AppDestination& to) {
            nav->navigate(to);
            // A window already on the welcome screen does not move, but the sidebar may have
            // just chosen the folder the next session goes to, which every window proposes.
            if (!to.isChat()) {
              for (auto* shown : order_) shown->refreshWelcomeSelection();
            }
          },
      .openWindow =
          [this](const OpenWindowTarget& target) {
            open(target.sessionId() ? AppDestination::session(*target.sessionId())
                                    : AppDestination::welcome());
          },
      .openSettings = [this] { settings_.open(SettingsTab::general); },
      .signIn = signIn_,
      .now = {}});
  window->setSidebar(sidebar);
  sidebar->addShortcuts(*window);
  window->setMenuBar(new AppMenuBar({
      .newWindow = [this] { open(AppDestination::welcome()); },
      .openSettings = [this] { settings_.open(); },
      .quit = quit,
      .toggleSidebar = [window] { window->setSidebarVisible(!window->isSidebarVisible()); },
      .isSidebarVisible = [window] { return window->isSidebarVisible(); },
  }));
  auto* diagnostics =
      (diagnostics_[window] = std::make_unique<WindowDiagnostics>(*window, catalog, store)).get();
  // The window, its sidebar and its composer follow the navigation, whoever moved it.
  const auto follow = [this, window, sidebar, diagnostics, nav = navigation.get()](
                          const AppDestination& to) {
    diagnostics->follow(nav->session());
    window->setShownSession(shownRow(to));
    window->showDestination(to);
    sidebar->refresh();
    showComposer(*window, *nav);
    // Back on the welcome screen, its composer may hold a model that left the list while a
    // draft kept it from being seeded; the draft has gone out since.
    if (!to.isChat()) seedWelcomeComposer(*window, *nav);
    showTranscript(*window, *nav);
    // Going to a session may have made its folder the last active workspace, which every
    // window's welcome screen proposes.
    for (auto* other : order_) other->refreshWelcomeSelection();
    reloadCatalogueOnNewFolder(*window);
  };
  (void)navigation->destination().subscribe(follow);
  // A window for a session says it is starting until start-up has finished, and only then
  // opens it: the session's row, the keys and the models are in by then. Its composer waits
  // too, since the welcome one it holds meanwhile would make a new session.
  const bool opensSession = destination.isChat();
  if (!opensSession) window->showDestination(navigation->destination().value());
  showComposer(*window, *navigation);
  if (opensSession) composers_[window]->omniBox()->setComposerEnabled(false);
  showTranscript(*window, *navigation);
  // Seeded once shown, so the seeded model is stored as the app's default like a pick.
  seedWelcomeComposer(*window, *navigation);
  if (opensSession) {
    app_.bootstrap([shown = QPointer<MainWindow>(window), nav = navigation.get(), follow] {
      // The navigation goes with its window.
      if (!shown) return;
      // Opened with a composer on screen, so the model its opening seeds is stored as the
      // session's own, like a pick. The destination stays the same: followed by hand.
      nav->ensureCurrentDestinationLoaded();
      follow(nav->destination().value());
    });
  }
  diagnostics->follow(navigation->session());
  // The navigation goes with the window, and its diagnostics with it.
  (void)navigation->failure().subscribe([diagnostics](const std::optional<std::string>& failure) {
    diagnostics->setCreateFailure(failure);
  });
  (void)navigation->startFailure().subscribe(
      [this, window, diagnostics, nav = navigation.get()](const auto&) {
        diagnostics->follow(nav->session());
        showTranscript(*window, *nav);
      });
  const auto modelsToken = catalog->models().subscribe(
      [this, window, nav = navigation.get()](const auto& models) {
        // The shown composer is updated, not rebuilt: the user may be typing in it, with a
        // picker open or input-method text pending. Its new list comes first, so the seeded
        // choices below are judged against it.
        if (const auto shown = composers_.find(window); shown != composers_.end()) {
          shown->second->omniBox()->setAvailableModels(models);
        }
        // A seeded welcome model counts as the user's choice and becomes the default.
        seedWelcomeComposer(*window, *nav);
        nav->seedShownComposerIfNeeded();
      });
  // A window that went to a session before the store listed it seeds that session's composer
  // once its row comes; the title follows the row's.
  const auto rowsToken = store->sessions().subscribe(
      [this, window, nav = navigation.get()](const auto&) {
        nav->seedShownComposerIfNeeded();
        window->setShownSession(shownRow(nav->destination().value()));
        reloadCatalogueOnNewFolder(*window);
      });
  window->setShownSession(shownRow(navigation->destination().value()));
  // The welcome composer names the folder it asks in.
  window->setOnWelcomeWorkspaceChanged([this, window, nav = navigation.get()] {
    if (!nav->destination().value().isChat()) showComposer(*window, *nav);
    reloadCatalogueOnNewFolder(*window);
  });
  reloadCatalogueOnNewFolder(*window);

  const auto workspacesToken =
      store->workspaces().subscribe([window](const auto&) { window->refreshWorkspaces(); });
  window->refreshWorkspaces();

  QObject::connect(window, &QObject::destroyed,
                   [this, window, modelsToken, rowsToken, workspacesToken] {
    app_.catalog()->models().unsubscribe(modelsToken);
    app_.sessions()->sessions().unsubscribe(rowsToken);
    app_.sessions()->workspaces().unsubscribe(workspacesToken);
    stopWatchingStart(*window);
    diagnostics_.erase(window);
    composers_.erase(window);
    standIns_.erase(window);
    composerCwds_.erase(window);
    windows_.erase(window);
    std::erase(order_, window);
  });
  windows_[window] = std::move(navigation);
  order_.push_back(window);
  window->setOnActivated([this, window] {
    std::erase(order_, window);
    order_.push_back(window);
  });
  window->show();
  return window;
}

void AppWindows::showComposer(MainWindow& window, WindowSession& navigation) {
  OmniBoxInputs inputs;
  inputs.slashCommands = runtime::SlashCommand::builtIns();
  for (const auto& command : navigation.currentExtensionCommands().value()) {
    inputs.slashCommands.push_back(command);
  }
  inputs.placeholder = window.composerPlaceholder();
  inputs.availableModels = app_.catalog()->models().value();
  inputs.preferences = app_.preferences();
  // Probed once, when first asked: the probe starts a process, which a window's first frame
  // must not wait for.
  inputs.canConfineCommands = [this] {
    if (!canConfineCommands_) canConfineCommands_ = agent::PosixExecutionEnv::canConfineCommands();
    return *canConfineCommands_;
  };
  inputs.onSend = [&window, &navigation](std::string text, runtime::ComposerSelection selection,
                                         std::vector<runtime::AttachmentDraft> attachments) {
    navigation.send(window.resolvedWelcomeCwd(),
                    ComposerCommit{std::move(text), std::move(attachments)}, selection);
  };
  inputs.onFollowUp = [&navigation](std::string text,
                                    std::vector<runtime::AttachmentDraft> attachments) {
    navigation.followUp(ComposerCommit{std::move(text), std::move(attachments)});
  };
  inputs.onSlashCommand = [&navigation](const std::string& name, const std::string& args) {
    navigation.runSlashCommand(name, args);
  };
  inputs.onAbort = [&navigation] { navigation.abort(); };
  inputs.onManageProviders = [this] { settings_.open(SettingsTab::providers); };
  // A model picked in a session's composer is that session's; on the welcome screen it is
  // the app's default for new sessions. A session keeps its reasoning and sandbox choices
  // too, so the next run sends with them: a session left in Sandbox must not come back with
  // full access.
  ComposerArea::ChoiceHooks hooks;
  // The session is read when the model changes: one opened while its composer is shown
  // seeds a model that is its own, not the app's default.
  hooks.model = [this, &navigation](const std::optional<runtime::ModelSelection>& selection) {
    if (!selection) return;
    if (const auto session = navigation.session()) {
      app_.sessions()->updateModelPreference(session->id(), selection->id, selection->route);
      return;
    }
    // A seed stands in for a stored default whose route is not open yet (the account is still
    // being restored): the stored default stays for when it is.
    if (seedingWelcome_ && !app_.catalog()->defaultModel().value().id.empty()) return;
    app_.catalog()->persistDefault(*selection);
  };
  if (const auto session = navigation.session()) {
    hooks.reasoning = [this, id = session->id()](agent::ReasoningLevel level) {
      app_.sessions()->updateReasoning(id, level);
    };
    hooks.sandboxMode = [this, id = session->id()](runtime::SandboxMode mode) {
      app_.sessions()->updateSandboxMode(id, mode);
    };
  }
  auto* area = new ComposerArea(navigation.composer(), navigation.session(), std::move(inputs),
                                intake_, std::move(hooks));
  window.setComposer(area);
  composers_[&window] = area;
}

void AppWindows::seedWelcomeComposer(const MainWindow& window, WindowSession& navigation) {
  const auto& stored = app_.catalog()->defaultModel().value();
  const auto models = app_.catalog()->models().value();
  const bool isStoredListed = std::any_of(models.begin(), models.end(), [&](const auto& model) {
    return model.matches(std::optional<runtime::ModelSelection>(stored));
  });
  // The welcome composer is reachable only while the window shows it.
  const auto composer = navigation.destination().value().isChat()
                            ? std::shared_ptr<TranscriptComposerState>()
                            : navigation.composer();
  seedingWelcome_ = true;
  // A stand-in gives way to the stored default once that is listed, unless the user moved on
  // from it (another model, or a draft).
  if (const auto standIn = standIns_.find(&window);
      standIn != standIns_.end() && composer && isStoredListed) {
    if (composer->selectedModel().value() == standIn->second && composer->draft().value().empty()) {
      const auto selection = runtime::ComposerSelection::welcome(stored, models);
      composer->setSelectedModel(selection.model);
      composer->setReasoning(selection.reasoning);
    }
    standIns_.erase(standIn);
  }
  const auto before =
      composer ? composer->selectedModel().value() : std::optional<runtime::ModelSelection>();
  navigation.seedWelcomeComposerIfNeeded();
  seedingWelcome_ = false;
  // Whether first seeded or seeded again after its model left the list.
  if (composer && composer->selectedModel().value() != before && !stored.id.empty() &&
      !isStoredListed && composer->selectedModel().value()) {
    standIns_[&window] = *composer->selectedModel().value();
  }
}

void AppWindows::showTranscript(MainWindow& window, WindowSession& navigation) {
  stopWatchingStart(window);
  window.setTranscript(nullptr);
  const auto session = navigation.session();
  if (!session) return;
  if (const auto& failure = navigation.startFailure().value()) {
    window.setTranscript(new SessionStartFailureView(
        QString::fromStdString(*failure), [&window, &navigation] {
          // Later, not inside the click: the retry replaces the view whose button was clicked.
          QMetaObject::invokeMethod(
              &window, [&navigation] { navigation.retryStart(); }, Qt::QueuedConnection);
        }));
    return;
  }
  // One host per session: a host keeps the settings it was made with.
  const auto showHost = [&window, session, worker = renderWorker_, pages = pageLoader_,
                         images = mediaDisplayCache_] {
    auto* host = new chat::ChatHostView(
        chat::TranscriptSource::of(session), qtMainExecutor(&window),
        {.renderWorker = worker, .pageLoader = pages, .mediaDisplayCache = images});
    // The transcript is a Tab stop (the arrows and Page keys scroll it); its rows and views
    // cover all of it, so its focus mark is laid over them. The list view owns the ring.
    new FocusRingOverlay(host->controller().listView(), 0);
    // The window owns the host, so it outlives these.
    host->controller().onPresentArtifact = [&window](const chat::ChatArtifact& artifact) {
      window.presentArtifact(artifact);
    };
    host->controller().onPresentMedia = [&window](const chat::ChatMedia& media) {
      window.presentMedia(media);
    };
    window.setTranscript(host);
  };
  if (session->isStarted().value()) {
    showHost();
    return;
  }
  auto& watch = startWatches_[&window];
  watch.session = session;
  watch.token = session->isStarted().subscribe([this, &window, showHost](bool started) {
    if (!started) return;
    stopWatchingStart(window);
    showHost();
  });
}

void AppWindows::stopWatchingStart(const MainWindow& window) {
  const auto found = startWatches_.find(&window);
  if (found == startWatches_.end()) return;
  found->second.session->isStarted().unsubscribe(found->second.token);
  startWatches_.erase(found);
}

void AppWindows::reloadCatalogueOnNewFolder(const MainWindow& window) {
  auto cwd = window.composerCwd();
  const auto known = composerCwds_.find(&window);
  if (known != composerCwds_.end() && known->second == cwd) return;
  composerCwds_[&window] = std::move(cwd);
  // Without force: only a cache file that changed since the last load is read again.
  app_.catalog()->reload(false);
}

std::optional<runtime::SessionInfo> AppWindows::shownRow(const AppDestination& destination) const {
  const auto& id = destination.activeSessionId();
  if (!id) return std::nullopt;
  for (const auto& row : app_.sessions()->sessions().value()) {
    if (row.sessionId == *id) return row;
  }
  return std::nullopt;
}

WindowSession* AppWindows::navigation(const MainWindow* window) const {
  const auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second.get();
}

MainWindow* AppWindows::front() const { return order_.empty() ? nullptr : order_.back(); }

}  // namespace brivel::app
