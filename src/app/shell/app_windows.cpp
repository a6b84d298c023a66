#include "app/shell/app_windows.hpp"

#include <QShortcut>
#include <algorithm>
#include <utility>

#include "app/composer/omni_box.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/app_composition.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/slash_command.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/session/transcript_source.hpp"

namespace brivel::app {

AppWindows::AppWindows(AppComposition& app, AppStatus& status, SignInServices signIn)
    : app_(app), status_(status), signIn_(std::move(signIn)), intake_(app.mainExecutor()) {}

AppWindows::~AppWindows() {
  // Each window leaves order_ as it goes.
  for (auto* window : std::vector<MainWindow*>(order_)) delete window;
}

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
  auto* window = new MainWindow(std::move(services), AppDestination::welcome());
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto navigation = std::make_unique<WindowSession>(WindowSession::Services{
      .store = store,
      .starts = &app_.starts(),
      .makeBindings = [this](const std::string& cwd) { return app_.bindings(cwd); },
      .makeComposer =
          [catalog = app_.catalog()] {
            const auto choice = runtime::ComposerSelection::welcome(
                catalog->defaultModel().value(), catalog->models().value());
            return std::make_shared<TranscriptComposerState>(choice.model, choice.reasoning,
                                                             choice.sandboxMode);
          }});
  auto* sidebar = new SidebarView(SidebarServices{
      .store = store,
      .preferences = app_.preferences(),
      .defaultWorkspacePath = DesktopWorkspaceDefaults::defaultWorkspacePath(app_.home()),
      .destination = [nav = navigation.get()] { return nav->destination().value(); },
      .navigate = [nav = navigation.get()](const AppDestination& to) { nav->navigate(to); },
      .openWindow =
          [this](const OpenWindowTarget& target) {
            open(target.sessionId() ? AppDestination::session(*target.sessionId())
                                    : AppDestination::welcome());
          },
      .openSettings = {},
      .signIn = signIn_,
      .now = {}});
  window->setSidebar(sidebar);
  // Ctrl+N belongs to the sidebar (this window's welcome screen); a new window takes Shift too.
  auto* newWindow = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), window);
  QObject::connect(newWindow, &QShortcut::activated,
                   [this] { open(AppDestination::welcome()); });
  // The window, its sidebar and its composer follow the navigation, whoever moved it.
  (void)navigation->destination().subscribe(
      [this, window, sidebar, nav = navigation.get()](const AppDestination& to) {
        window->showDestination(to);
        sidebar->refresh();
        showComposer(*window, *nav);
        showTranscript(*window, *nav);
      });
  window->showDestination(navigation->destination().value());
  showComposer(*window, *navigation);
  showTranscript(*window, *navigation);
  if (destination.isChat()) navigation->navigate(destination);
  const auto modelsToken = app_.catalog()->models().subscribe(
      [this, window, nav = navigation.get()](const auto&) { showComposer(*window, *nav); });

  const auto workspacesToken =
      store->workspaces().subscribe([window](const auto&) { window->refreshWorkspaces(); });
  window->refreshWorkspaces();

  QObject::connect(window, &QObject::destroyed, [this, window, modelsToken, workspacesToken] {
    app_.catalog()->models().unsubscribe(modelsToken);
    app_.sessions()->workspaces().unsubscribe(workspacesToken);
    stopWatchingStart(*window);
    windows_.erase(window);
    order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
  });
  windows_[window] = std::move(navigation);
  order_.push_back(window);
  window->show();
  return window;
}

void AppWindows::showComposer(MainWindow& window, WindowSession& navigation) {
  OmniBoxInputs inputs;
  inputs.slashCommands = runtime::SlashCommand::builtIns();
  inputs.availableModels = app_.catalog()->models().value();
  inputs.onSend = [&window, &navigation](std::string text, runtime::ComposerSelection selection,
                                         std::vector<runtime::AttachmentDraft> attachments) {
    navigation.send(window.resolvedWelcomeCwd(),
                    ComposerCommit{std::move(text), std::move(attachments)}, selection);
  };
  inputs.onAbort = [&navigation] {
    if (navigation.session()) navigation.session()->abort();
  };
  window.setComposer(new OmniBox(navigation.composer(), std::move(inputs), intake_));
}

void AppWindows::showTranscript(MainWindow& window, WindowSession& navigation) {
  stopWatchingStart(window);
  window.setTranscript(nullptr);
  const auto session = navigation.session();
  if (!session) return;
  // One host per session: a host keeps the settings it was made with.
  const auto showHost = [&window, session] {
    window.setTranscript(new chat::ChatHostView(chat::TranscriptSource::of(session),
                                                qtMainExecutor(&window)));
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

WindowSession* AppWindows::navigation(const MainWindow* window) const {
  const auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second.get();
}

MainWindow* AppWindows::front() const { return order_.empty() ? nullptr : order_.back(); }

}  // namespace brivel::app
