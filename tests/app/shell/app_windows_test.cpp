#include "app/shell/app_windows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/omni_box.hpp"
#include "app/composer/selector_pill.hpp"
#include "agent/config/paths.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/core/initial_window_size.hpp"
#include "app/core/main_window_shell_metrics.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/composed_app.hpp"
#include "app/shell/desktop_app.hpp"
#include "app/sidebar/new_session_row.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_row_delegate.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/main_window_header_bar.hpp"
#include "app/windows/media_viewer_window.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/support/preferences.hpp"
#include "chat/cards/tool_content.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/media/media_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"
#include "chat/view/media_row_painter.hpp"
#include "platform/uuid.hpp"

namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::ComposedApp;
using shell_testing::UsersMachine;
using shell_testing::waitUntil;

// Sends `prompt` from the window's welcome-screen composer and waits until its new session has
// made `requests` model requests and is idle again.
void sendFromTheWelcomeScreen(ComposedApp& composed, MainWindow& window, const char* prompt,
                              std::size_t requests) {
  auto* composer = childOf<OmniBox>(&window);
  ASSERT_NE(composer, nullptr);
  QTest::keyClicks(composer->editor(), prompt);
  QTest::keyClick(composer->editor(), Qt::Key_Return);
  auto* navigation = composed.windows->navigation(&window);
  composed.fixture.waitFor(
      [&] {
        return navigation->session() != nullptr && navigation->session()->isStarted().value() &&
               composed.fixture.server.received().size() >= requests &&
               !navigation->session()->isStreaming().value();
      },
      "the reply");
}

/// The transcript's first row whose content is a T that `matches`, if shown.
template <class T>
chat::ChatRowSnapshotPtr transcriptRow(QWidget* window,
                                       const std::function<bool(const T&)>& matches) {
  auto* host = childOf<chat::ChatHostView>(window);
  if (host == nullptr || !host->isVisibleTo(window)) return nullptr;
  for (const auto& row : host->controller().listView().rows()) {
    if (const auto* content = row->content.getIf<T>(); content != nullptr && matches(*content)) {
      return row;
    }
  }
  return nullptr;
}

chat::ChatRowSnapshotPtr bashRow(QWidget* window) {
  return transcriptRow<chat::ToolContent>(window, [](const chat::ToolContent& card) {
    return card.verb == "Bash" && card.target == "ls && seq 1 40";
  });
}

const chat::ToolContent* bashCard(QWidget* window) {
  const auto row = bashRow(window);
  return row != nullptr ? row->content.getIf<chat::ToolContent>() : nullptr;
}

bool showsAnswer(QWidget* window) {
  return transcriptRow<chat::TextContent>(window, [](const chat::TextContent& text) {
           return text.plainText.find("The workspace holds notes.txt.") != std::string::npos;
         }) != nullptr;
}

/// The sidebar's row whose title holds `title`; -1 when it has none.
int sidebarRow(SidebarView& sidebar, const QString& title) {
  sidebar.refresh();
  const auto& model = sidebar.model();
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.data(model.index(row), Qt::DisplayRole).toString().contains(title)) return row;
  }
  return -1;
}

/// Writes `window` at the default and the smallest size in each palette, where screenshots are
/// asked for.
void screenshotSizes(QWidget& window, const char* name) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  const QSize sizes[] = {{MainWindowShellMetrics::defaultWindowWidth,
                          MainWindowShellMetrics::defaultWindowHeight},
                         {MainWindowShellMetrics::minimumWindowWidth,
                          MainWindowShellMetrics::minimumWindowHeight}};
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    for (const auto& size : sizes) {
      window.resize(size);
      // The transcript lays its rows out again on the engine's thread.
      QTest::qWait(600);
      testing::saveScreenshot(
          window, folder,
          QString("%1-%2x%3-%4").arg(name).arg(size.width()).arg(size.height()).arg(theme.name));
    }
  }
  QApplication::setPalette(testing::lightPalette());
  window.resize(MainWindowShellMetrics::defaultWindowWidth,
                MainWindowShellMetrics::defaultWindowHeight);
}

// As a person uses the app: a key with its own endpoint, a prompt typed on the welcome screen,
// a reply that runs a command while it streams, and the session there again in the next run.
TEST(AppWindowsTest, APromptTypedOnTheWelcomeScreenStreamsItsSessionAndTheNextRunShowsIt) {
  UsersMachine machine({runtime::session_testing::gatedReply(
                            runtime::session_testing::messagesReply("Let me look.", {"ls && seq 1 40"})),
                        runtime::session_testing::messagesReply(
                            "The workspace holds notes.txt. To read it:\n\n```sh\ncat notes.txt\n```")});
  const auto workspace = DesktopWorkspaceDefaults::defaultWorkspacePath(machine.home);
  {
    auto app = machine.start();
    auto* window = app->windows().front();
    machine.useScriptedAnthropic(*app);
    ASSERT_TRUE(std::filesystem::is_directory(workspace)) << "start-up makes the default workspace";
    std::ofstream(std::filesystem::path(workspace) / "notes.txt") << "a note\n";
    screenshotSizes(*window, "e2e-welcome");

    auto* composer = childOf<OmniBox>(window);
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer->editor(), "What is in this folder?");
    QTest::keyClick(composer->editor(), Qt::Key_Return);

    // The command's card shows while the reply still streams: the server holds its end back.
    auto* navigation = app->windows().navigation(window);
    waitUntil([&] { return bashCard(window) != nullptr; }, "the bash card mid-stream");
    ASSERT_NE(navigation->session(), nullptr);
    const auto& session = *navigation->session();
    EXPECT_TRUE(session.isStreaming().value());
    EXPECT_EQ(machine.fixture.server.received().size(), 1U) << "the command has not run yet";
    EXPECT_EQ(session.cwd(), workspace);
    EXPECT_EQ(window->destination(), AppDestination::session(session.id()));
    screenshotSizes(*window, "e2e-mid-stream");

    machine.fixture.server.http().releaseStalls();
    waitUntil([&] { return showsAnswer(window) && !session.isStreaming().value(); },
              "the answer");
    EXPECT_EQ(session.error().value(), std::nullopt);
    ASSERT_EQ(machine.fixture.server.received().size(), 2U);
    // The command ran in the default workspace; its output went back to the model.
    EXPECT_NE(machine.fixture.server.received()[1].body.find("notes.txt"), std::string::npos);
    // The stored key's endpoint took both requests, with the stored key.
    EXPECT_EQ(machine.fixture.server.received()[0].header("x-api-key"), "sk-test");
    ASSERT_NE(bashCard(window), nullptr);
    EXPECT_EQ(bashCard(window)->statusKind, chat::ToolStatusKind::success);
    // The window's composer is now the session's, empty again.
    EXPECT_EQ(&childOf<OmniBox>(window)->model().composer(), navigation->composer().get());
    EXPECT_EQ(navigation->composer()->draft().value(), "");

    auto* sidebar = childOf<SidebarView>(window);
    ASSERT_NE(sidebar, nullptr);
    waitUntil([&] { return sidebarRow(*sidebar, "What is in this folder?") >= 0; },
              "the sidebar row");

    // A click on the card shows its output; the whole of it opens beside the transcript.
    auto& list = childOf<chat::ChatHostView>(window)->controller().listView();
    const auto cardId = bashRow(window)->id;
    list.scrollToItem(cardId, chat::ChatScrollPosition::center, 0);
    QCoreApplication::processEvents();
    const auto cardRect = *list.rowRect(cardId);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      (cardRect.topLeft() + QPointF(cardRect.width() / 2, 10)).toPoint());
    waitUntil(
        [&] {
          const auto* card = bashCard(window);
          return card != nullptr && card->artifact != nullptr;
        },
        "the card's output");
    const auto artifact = bashCard(window)->artifact;
    EXPECT_TRUE(bashCard(window)->isBodyTruncated) << "forty lines are more than the card shows";
    childOf<chat::ChatHostView>(window)->controller().dispatch(
        {chat::ChatAction::OpenArtifact{*artifact}});
    EXPECT_EQ(window->presentedArtifact(), *artifact);
    screenshotSizes(*window, "e2e-side-sheet");
    window->closeArtifactSheet();

    ConnectionDiagnosticSources diagnostics;
    diagnostics.sessionDiagnostics = {{agent::SessionLibraryDiagnosticSeverity::error,
                                       "read session manifest", "manifest.json",
                                       "The file ends in the middle of a value."}};
    window->setDiagnosticInputs(diagnostics);
    window->headerBar()->togglePopover();
    screenshotSizes(*window, "e2e-diagnostics");
    window->headerBar()->togglePopover();
  }

  // The next run lists the session; a click on its row shows it as it ended.
  auto app = machine.start();
  auto* window = app->windows().front();
  auto* sidebar = childOf<SidebarView>(window);
  ASSERT_NE(sidebar, nullptr);
  int row = -1;
  waitUntil(
      [&] {
        row = sidebarRow(*sidebar, "What is in this folder?");
        return row >= 0;
      },
      "the stored session in the sidebar");
  auto* list = sidebar->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(sidebar->model().index(row)).center());
  waitUntil([&] { return showsAnswer(window) && bashCard(window) != nullptr; },
            "the stored transcript");
  EXPECT_EQ(app->windows().navigation(window)->session()->cwd(), workspace);
  EXPECT_EQ(machine.fixture.server.received().size(), 2U) << "showing it asks the model nothing";
}

/// The JSON body of the server's `index`th request.
nlohmann::json requestBody(UsersMachine& machine, std::size_t index) {
  return nlohmann::json::parse(machine.fixture.server.received().at(index).body);
}

/// The catalogue's model of `id`.
std::optional<runtime::ModelSelection> catalogueModel(DesktopApp& app, const std::string& id) {
  for (const auto& model : app.composition().catalog()->models().value()) {
    if (model.modelId == id) return model.selection();
  }
  return std::nullopt;
}

// As a person uses the app across a restart: the welcome composer shows the model the first
// request goes out with; a session switched to another model, high reasoning and Sandbox comes
// back in the next run with those choices, and its next command runs confined.
TEST(AppWindowsTest, ASessionsChoicesComeBackAfterARestartAndItsNextCommandRunsWithThem) {
  const auto outside = std::filesystem::current_path() / ("e2e-outside-" + platform::newUuidV4());
  std::filesystem::create_directories(outside);
  const auto target = outside / "touched";
  UsersMachine machine({runtime::session_testing::messagesReply("Hello."),
                        runtime::session_testing::messagesReply(
                            "Touching.", {"touch '" + target.string() + "'"}),
                        runtime::session_testing::messagesReply("Tried.")});
  const auto sonnet = std::string("claude-sonnet-4-5");
  {
    auto app = machine.start();
    auto* window = app->windows().front();
    machine.useScriptedAnthropic(*app, [&] { return catalogueModel(*app, sonnet).has_value(); });

    // The pill names the model the composer holds, and that model is the app's default now.
    auto* composer = childOf<OmniBox>(window);
    ASSERT_NE(composer, nullptr);
    const auto* shown = composer->model().selectedAvailableModel();
    ASSERT_NE(shown, nullptr) << "the welcome composer was seeded once the models came";
    const auto welcomeModel = shown->modelId;
    EXPECT_EQ(composer->modelPill()->text().toStdString(), shown->displayLabel());
    EXPECT_EQ(app->composition().catalog()->defaultModel().value(), shown->selection());
    EXPECT_NE(welcomeModel, sonnet) << "the session below must change to another model";
    EXPECT_EQ(composer->editor()->placeholderText().toStdString(), "Ask in brivel-workspace\u2026");
    EXPECT_EQ(window->windowTitle().toStdString(), "Home");

    QTest::keyClicks(composer->editor(), "Say hello");
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    auto* navigation = app->windows().navigation(window);
    waitUntil(
        [&] {
          return navigation->session() != nullptr && navigation->session()->isStarted().value() &&
                 !machine.fixture.server.received().empty() &&
                 !navigation->session()->isStreaming().value();
        },
        "the reply");
    EXPECT_EQ(requestBody(machine, 0).at("model"), welcomeModel);
    const auto id = navigation->session()->id();
    EXPECT_EQ(childOf<OmniBox>(window)->editor()->placeholderText().toStdString(),
              "Message\u2026");
    EXPECT_EQ(window->navigationTitle(), "Say hello");
    EXPECT_EQ(window->navigationSubtitle(), "Home");

    // The session's own choices, made in its composer.
    auto session = navigation->composer();
    session->setSelectedModel(catalogueModel(*app, sonnet));
    session->setReasoning(agent::ReasoningLevel::high);
    session->setSandboxMode(runtime::SandboxMode::sandbox);
    waitUntil(
        [&] {
          for (const auto& row : app->composition().sessions()->sessions().value()) {
            if (row.sessionId == id) {
              return row.model == sonnet && row.reasoning == agent::ReasoningLevel::high &&
                     row.sandboxMode == runtime::SandboxMode::sandbox;
            }
          }
          return false;
        },
        "the session's stored choices");
    EXPECT_EQ(app->composition().catalog()->defaultModel().value().id, welcomeModel)
        << "a session's model is not the app's default";
  }

  auto app = machine.start();
  auto* window = app->windows().front();
  auto* sidebar = childOf<SidebarView>(window);
  ASSERT_NE(sidebar, nullptr);
  int row = -1;
  waitUntil(
      [&] {
        row = sidebarRow(*sidebar, "Say hello");
        return row >= 0 && catalogueModel(*app, sonnet).has_value();
      },
      "the stored session and the models");
  auto* list = sidebar->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(sidebar->model().index(row)).center());
  auto* navigation = app->windows().navigation(window);
  waitUntil([&] { return navigation->session() != nullptr && navigation->session()->isStarted().value(); },
            "the stored session");
  auto* composer = childOf<OmniBox>(window);
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(&composer->model().composer(), navigation->composer().get());
  EXPECT_EQ(navigation->composer()->selectedModel().value(), catalogueModel(*app, sonnet));
  EXPECT_EQ(navigation->composer()->reasoning().value(), agent::ReasoningLevel::high);
  EXPECT_EQ(navigation->composer()->sandboxMode().value(), runtime::SandboxMode::sandbox);
  EXPECT_EQ(composer->reasoningPill()->text().toStdString(), "High");
  screenshotSizes(*window, "e2e-restart-session-composer");

  QTest::keyClicks(composer->editor(), "Touch it");
  QTest::keyClick(composer->editor(), Qt::Key_Return);
  waitUntil(
      [&] {
        return machine.fixture.server.received().size() >= 3 &&
               !navigation->session()->isStreaming().value();
      },
      "the command's turn");
  const auto next = requestBody(machine, 1);
  EXPECT_EQ(next.at("model"), sonnet);
  ASSERT_TRUE(next.contains("thinking")) << next.dump();
  EXPECT_EQ(next.at("thinking").at("type"), "adaptive");
  const bool isConfinable = agent::PosixExecutionEnv::canConfineCommands();
  const bool touched = std::filesystem::exists(target);
  std::filesystem::remove_all(outside);
  if (!isConfinable) {
    GTEST_SKIP() << "this machine cannot confine commands; the choices came back as above";
  }
  EXPECT_FALSE(touched) << "the command ran with full access";
  // It did run, and the sandbox refused its write outside the workspace.
  const auto result = machine.fixture.server.received().at(2).body;
  EXPECT_NE(result.find("cannot touch"), std::string::npos) << result;
}

// Qt's complaint when two actions of one window claim a key; such a key then does nothing.
std::vector<std::string>& ambiguityWarnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

void noteAmbiguity(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("Ambiguous shortcut")) ambiguityWarnings().push_back(message.toStdString());
  static_cast<void>(type);
  static_cast<void>(context);
}

// The keys of a whole window, sidebar, menu bar and all: each is claimed once, Ctrl+N takes a
// window that shows a session back to the welcome screen, and Ctrl+Alt+S hides and shows the
// sidebar.
TEST(AppWindowsTest, EachKeyOfAComposedWindowHasOneActionAndCtrlNGoesToTheWelcomeScreen) {
  ComposedApp composed;
  auto* window = composed.windows->open(AppDestination::welcome());
  std::map<std::string, int> claims;
  for (const auto* action : window->findChildren<QAction*>()) {
    for (const auto& keys : action->shortcuts()) {
      ++claims[keys.toString(QKeySequence::PortableText).toStdString()];
    }
  }
  for (const auto& [keys, count] : claims) EXPECT_EQ(count, 1) << keys;
  EXPECT_EQ(claims.count("Ctrl+N"), 1U);

  ASSERT_NO_FATAL_FAILURE(sendFromTheWelcomeScreen(composed, *window, "Hello there", 1));
  ASSERT_TRUE(window->destination().isChat());
  const auto chat = window->destination();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ambiguityWarnings().clear();
  const auto previous = qInstallMessageHandler(noteAmbiguity);
  QTest::keyClick(childOf<OmniBox>(window)->editor(), Qt::Key_N, Qt::ControlModifier);
  qInstallMessageHandler(previous);
  EXPECT_EQ(ambiguityWarnings(), std::vector<std::string>{});
  EXPECT_EQ(window->destination(), AppDestination::welcome());
  EXPECT_EQ(composed.windows->navigation(window)->destination().value(), AppDestination::welcome());

  ASSERT_TRUE(window->isSidebarVisible());
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(window->isSidebarVisible());
  // The session's keys are the window's: they act with the sidebar hidden too.
  composed.windows->navigation(window)->navigate(chat);
  ASSERT_EQ(window->destination(), chat);
  QTest::keyClick(childOf<OmniBox>(window)->editor(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(window->destination(), AppDestination::welcome());
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(window->isSidebarVisible());
}

// The header's button opens the shown session in a window of its own: a session window, with
// that kind's size and its own remembered geometry.
TEST(AppWindowsTest, ASessionOpenedInANewWindowGetsTheSessionWindowsSizeAndGeometry) {
  ComposedApp composed;
  auto* main = composed.windows->open(AppDestination::welcome());
  ASSERT_NO_FATAL_FAILURE(sendFromTheWelcomeScreen(composed, *main, "Hello there", 1));
  const auto shown = main->destination();
  ASSERT_TRUE(shown.isChat());
  QTest::mouseClick(main->headerBar()->openWindowButton(), Qt::LeftButton);
  auto* own = composed.windows->front();
  ASSERT_NE(own, main);
  EXPECT_EQ(own->destination(), shown);
  const QRect available = own->screen()->availableGeometry();
  const auto wanted = InitialWindowSize::fit({MainWindowShellMetrics::sessionWindowWidth,
                                              MainWindowShellMetrics::sessionWindowHeight},
                                             available.width(), available.height());
  EXPECT_EQ(own->size(), QSize(std::max(wanted.width, own->minimumWidth()), wanted.height));
  EXPECT_LT(own->width(), main->width());
  if (const auto folder = testing::screenshotFolder(); !folder.isEmpty()) {
    own->show();
    testing::saveScreenshot(*own, folder, "session-window");
  }

  const auto preferences = composed.app->preferences();
  own->resize(own->width() + 7, own->height() - 9);
  const auto closed = own->size();
  own->close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(preferences->string("window.session-window.geometry").has_value());
  EXPECT_FALSE(preferences->string("window.main-window.geometry").has_value());
  auto* again = composed.windows->open(shown);
  EXPECT_EQ(again->size(), closed);
}

// A window opened for a session before start-up has finished says the session is starting and
// opens it only once start-up is done.
TEST(AppWindowsTest, AWindowForASessionOpensItOnceStartUpHasFinished) {
  testing::ensureApplication();
  runtime::session_testing::SessionFixture fixture;
  const auto home = fixture.scratch.path() / "home";
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  const auto id = agent::FileSessionLibrary(agent::Paths::sessionsDir(agent::Paths::globalDir(home)))
                      .create(agent::SessionCreateOptions{fixture.workspace.string(), {}, {}, {}})
                      .metadata.id;
  {
    auto options = testing::scratchComposition(fixture);
    options.routes = fixture.models().routes;
    AppComposition app(std::move(options));
    AppWindows windows(app, app.status());
    auto* window = windows.open(AppDestination::session(id));
    auto* navigation = windows.navigation(window);
    EXPECT_FALSE(app.status().ready.value());
    EXPECT_EQ(navigation->session(), nullptr);
    EXPECT_EQ(window->destination(), AppDestination::session(id));
    EXPECT_FALSE(childOf<OmniBox>(window)->editor()->isEnabled());

    fixture.waitFor([&] { return app.status().ready.value(); }, "the start-up");
    ASSERT_NE(navigation->session(), nullptr);
    EXPECT_EQ(navigation->session()->id(), id);
    EXPECT_EQ(navigation->destination().value(), AppDestination::session(id));
    EXPECT_EQ(window->destination(), AppDestination::session(id));
  }
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(AppWindowsTest, TheSettingsNameTheBuildTheProgramGivesAndADashWithoutOne) {
  testing::ensureApplication();
  runtime::session_testing::SessionFixture fixture;
  AppComposition app(testing::scratchComposition(fixture));
  for (const auto& [build, shown] : {std::pair<std::optional<std::string>, QString>{"3f2a9c1d0b7e", "3f2a9c1d0b7e"},
                                     {std::nullopt, QString::fromUtf8("\u2014")}}) {
    SCOPED_TRACE(shown.toStdString());
    AppWindows windows(app, app.status(), {}, build);
    windows.settings().open(SettingsTab::general);
    auto* window = windows.settings().window();
    ASSERT_NE(window, nullptr);
    auto* label = window->findChild<QLabel*>("build");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), shown);
  }
}

/// Rewrites the catalogue's cache without the last model of each source and reloads it, so the
/// model list changes as after a refresh.
void dropOneModelFromTheCatalogue(runtime::ModelCatalog& catalog) {
  std::map<std::string, std::vector<runtime::ModelsCacheEntry>> sections;
  for (const auto& [name, source] : catalog.readCache(catalog.cacheURL()).sources) {
    auto models = source.models;
    if (models.size() > 1) models.pop_back();
    sections[name] = std::move(models);
  }
  ASSERT_TRUE(catalog.writeCache(sections));
  const auto before = catalog.models().value();
  catalog.reload(true);
  ASSERT_NE(catalog.models().value(), before);
}

// A refreshed model list reaches the composer in place: what is being typed, the focus and an
// open picker stay.
TEST(AppWindowsTest, AModelListChangeKeepsTheComposerTheUserIsTypingIn) {
  ComposedApp composed;
  auto* window = composed.windows->open(AppDestination::welcome());
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* composer = childOf<OmniBox>(window);
  ASSERT_NE(composer, nullptr);
  composer->editor()->setFocus();
  QTest::keyClicks(composer->editor(), "half a thought");
  QTest::mouseClick(composer->modelPill(), Qt::LeftButton);
  ASSERT_NE(composer->modelPicker(), nullptr);

  ASSERT_NO_FATAL_FAILURE(dropOneModelFromTheCatalogue(*composed.app->catalog()));
  QCoreApplication::processEvents();
  EXPECT_EQ(childOf<OmniBox>(window), composer);
  EXPECT_EQ(composer->model().inputs().availableModels, composed.app->catalog()->models().value());
  EXPECT_EQ(composer->editor()->toPlainText(), "half a thought");
  EXPECT_NE(composer->modelPicker(), nullptr);
  composer->modelPicker()->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), composer->editor());
}

// The stored default's route opens only once the account is back: the welcome composer shows
// a listed model meanwhile, and the stored default stays for when it is.
TEST(AppWindowsTest, AWelcomeSeedStandingInForAnUnlistedDefaultIsNotStored) {
  ComposedApp composed;
  const auto& catalog = composed.app->catalog();
  const runtime::ModelSelection hosted{catalog->models().value().front().modelId, "brivel"};
  catalog->persistDefault(hosted);
  auto* window = composed.windows->open(AppDestination::welcome());
  const auto seeded = composed.windows->navigation(window)->composer()->selectedModel().value();
  ASSERT_TRUE(seeded.has_value());
  EXPECT_NE(*seeded, hosted);
  EXPECT_EQ(catalog->readDefaultSelection(), hosted);
  ASSERT_NO_FATAL_FAILURE(dropOneModelFromTheCatalogue(*catalog));
  EXPECT_EQ(catalog->readDefaultSelection(), hosted);

  // A model the user picks is the new default, the one shown included.
  const auto composer = composed.windows->navigation(window)->composer();
  const auto picked = catalog->models().value().back().selection();
  composer->setSelectedModel(std::nullopt);
  composer->setSelectedModel(picked);
  EXPECT_EQ(catalog->readDefaultSelection(), picked);
}

// The stored default is not listed at start (its route is not open yet): the welcome composer
// shows a stand-in, and the default once it is listed.
TEST(AppWindowsTest, TheStoredDefaultReplacesItsStandInOnceItIsListed) {
  ComposedApp composed;
  const auto& catalog = composed.app->catalog();
  const auto stored = catalog->models().value().back().selection();
  const auto full = catalog->readCache(catalog->cacheURL()).sources;
  const auto write = [&](bool withStored) {
    std::map<std::string, std::vector<runtime::ModelsCacheEntry>> sections;
    for (const auto& [name, source] : full) {
      for (const auto& entry : source.models) {
        if (withStored || entry.id != stored.id) sections[name].push_back(entry);
      }
    }
    ASSERT_TRUE(catalog->writeCache(sections));
    catalog->reload(true);
  };
  ASSERT_NO_FATAL_FAILURE(write(false));
  catalog->persistDefault(stored);
  auto* window = composed.windows->open(AppDestination::welcome());
  const auto composer = composed.windows->navigation(window)->composer();
  ASSERT_TRUE(composer->selectedModel().value().has_value());
  EXPECT_NE(composer->selectedModel().value(), stored);

  ASSERT_NO_FATAL_FAILURE(write(true));
  EXPECT_EQ(composer->selectedModel().value(), stored);
  EXPECT_EQ(catalog->readDefaultSelection(), stored);
}

// A draft keeps the welcome composer's model when that model leaves the list; once the draft
// has gone out, the empty welcome composer that each way back brings is seeded from the list,
// and its pill names the seeded model.
TEST(AppWindowsTest, TheWelcomeComposerBroughtBackIsSeededAgainOnceItsDraftWentOut) {
  const auto keys = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return [key, modifiers](MainWindow& window) {
      QTest::keyClick(childOf<OmniBox>(&window)->editor(), key, modifiers);
    };
  };
  const std::vector<std::pair<const char*, std::function<void(MainWindow&)>>> waysBack{
      {"Ctrl+N", keys(Qt::Key_N, Qt::ControlModifier)},
      {"the New Session row",
       [](MainWindow& window) {
         QTest::mouseClick(childOf<SidebarView>(&window)->newSessionRow(), Qt::LeftButton);
       }},
      {"archiving the session", keys(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier)},
  };
  // Each way in a lambda of its own, so a failed assertion ends only its way.
  const auto comesBackSeeded = [](const std::function<void(MainWindow&)>& goBack) {
    ComposedApp composed;
    auto& catalog = *composed.app->catalog();
    auto* window = composed.windows->open(AppDestination::welcome());
    const auto welcome = composed.windows->navigation(window)->composer();
    const auto seeded = welcome->selectedModel().value();
    ASSERT_TRUE(seeded.has_value());
    auto* composer = childOf<OmniBox>(window);
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer->editor(), "Hello there");

    std::map<std::string, std::vector<runtime::ModelsCacheEntry>> sections;
    for (const auto& [name, source] : catalog.readCache(catalog.cacheURL()).sources) {
      for (const auto& entry : source.models) {
        if (entry.id != seeded->id) sections[name].push_back(entry);
      }
    }
    ASSERT_TRUE(catalog.writeCache(sections));
    catalog.reload(true);
    const auto listed = [&](const std::optional<runtime::ModelSelection>& selection) {
      const auto& models = catalog.models().value();
      const auto found = std::find_if(models.begin(), models.end(),
                                      [&](const auto& model) { return model.matches(selection); });
      return found == models.end() ? nullptr : &*found;
    };
    ASSERT_EQ(listed(seeded), nullptr);
    ASSERT_FALSE(catalog.models().value().empty());
    EXPECT_EQ(welcome->selectedModel().value(), seeded) << "the draft keeps its model";

    QTest::keyClick(composer->editor(), Qt::Key_Return);
    auto* navigation = composed.windows->navigation(window);
    composed.fixture.waitFor(
        [&] {
          return navigation->session() != nullptr && navigation->session()->isStarted().value() &&
                 !composed.fixture.server.received().empty() &&
                 !navigation->session()->isStreaming().value();
        },
        "the reply");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    goBack(*window);
    ASSERT_EQ(window->destination(), AppDestination::welcome());

    auto* shown = childOf<OmniBox>(window);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(&shown->model().composer(), welcome.get());
    EXPECT_EQ(welcome->draft().value(), "");
    const auto* model = listed(welcome->selectedModel().value());
    ASSERT_NE(model, nullptr) << "the welcome composer kept " << seeded->id;
    EXPECT_EQ(shown->modelPill()->text().toStdString(), model->displayLabel());
  };
  for (const auto& [way, goBack] : waysBack) {
    SCOPED_TRACE(way);
    comesBackSeeded(goBack);
  }
}

// A workspace's new-session button, pressed while the window already shows the welcome screen,
// makes that workspace the one the welcome screen proposes: the window does not move, but its
// title follows.
TEST(AppWindowsTest, AWorkspacesNewSessionButtonOnTheWelcomeScreenProposesThatWorkspace) {
  ComposedApp composed;
  const auto other = composed.home / "other-project";
  std::filesystem::create_directories(other);
  composed.app->sessions()->addWorkspace(other.string());
  auto* window = composed.windows->open(AppDestination::welcome());
  window->show();
  auto* sidebar = childOf<SidebarView>(window);
  int header = -1;
  waitUntil(
      [&] {
        header = sidebarRow(*sidebar, "other-project");
        return header >= 0;
      },
      "the workspace's row");
  ASSERT_NE(window->navigationTitle(), "other-project");
  auto* second = composed.windows->open(AppDestination::welcome());
  ASSERT_NE(second->navigationTitle(), "other-project");
  const auto rect = sidebar->list()->visualRect(sidebar->model().index(header));
  QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
                    SidebarRowDelegate::newSessionButtonRect(rect).center());
  EXPECT_EQ(window->destination(), AppDestination::welcome());
  EXPECT_EQ(window->navigationTitle(), "other-project");
  // The stored folder is every window's: the other welcome screen proposes it as well.
  EXPECT_EQ(second->navigationTitle(), "other-project");
  EXPECT_EQ(second->resolvedWelcomeCwd(), other.string());
}

// The model reads a picture of the workspace: the read tool's image shows below its card, and a
// click on it opens the picture in the window's image viewer.
TEST(AppWindowsTest, AnImageTheReadToolReturnsShowsInTheTranscriptAndOpensOnAClick) {
  ComposedApp composed({agent::anthropic_test::messagesToolReply(
                            "Let me look.", {{"read", Json{{"path", "chart.png"}}}}),
                        runtime::session_testing::messagesReply("A gradient from red to blue.")});
  QImage picture(640, 360, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, qRgb(255 - x * 255 / 640, 90 + y * 100 / 360, x * 255 / 640));
    }
  }
  const auto workspace =
      std::filesystem::path(DesktopWorkspaceDefaults::defaultWorkspacePath(composed.home));
  ASSERT_TRUE(picture.save(QString::fromStdString((workspace / "chart.png").string())));

  auto* window = composed.windows->open(AppDestination::welcome());
  window->resize(1100, 760);
  // The read's request, then the one that sends its result.
  ASSERT_NO_FATAL_FAILURE(sendFromTheWelcomeScreen(composed, *window, "What is in chart.png?", 2));

  // The card, then the image it read, decoded for the transcript.
  chat::ChatHostView* host = nullptr;
  chat::ChatRowSnapshotPtr imageRow;
  composed.waitForWidgets(
      [&] {
        host = childOf<chat::ChatHostView>(window);
        if (host == nullptr) return false;
        for (const auto& row : host->controller().listView().rows()) {
          const auto* media = row->content.getIf<chat::MediaContent>();
          if (media != nullptr && media->displayAsset) imageRow = row;
        }
        return imageRow != nullptr;
      },
      "the read image in the transcript");
  auto& list = host->controller().listView();
  const auto& media = *imageRow->content.getIf<chat::MediaContent>();
  EXPECT_EQ(media.displayAsset->pointSize, (chat::SizeF{640, 360}));
  EXPECT_EQ(media.media.mediaType, "image/png");

  list.scrollToItem(imageRow->id, chat::ChatScrollPosition::center, 0);
  QCoreApplication::processEvents();
  const auto rect = *list.rowRect(imageRow->id);
  const auto frame = chat::MediaRowGeometry::of(media, rect.size()).displayFrame;
  ASSERT_TRUE(QRectF(list.viewport()->rect()).contains(rect.topLeft() + frame.center()));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    (rect.topLeft() + frame.center()).toPoint());

  auto* viewer = window->mediaViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->media(), media.media);
  EXPECT_EQ(viewer->imagePixelSize(), QSize(640, 360));
  EXPECT_EQ(viewer->infoLabel()->text().toStdString(), "640 × 360 pixels · image/png");
  // A new window fits the picture at its own size.
  EXPECT_EQ(viewer->imageFrame().size(), QSizeF(640, 360));
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Image");
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer->isVisible());
  // The card's full output opens beside the transcript the same way.
  const chat::ChatArtifact output{"out", "Output", "read", "Read image file", {}};
  host->controller().dispatch({chat::ChatAction::OpenArtifact{output}});
  EXPECT_EQ(window->presentedArtifact(), output);
  window->closeArtifactSheet();

  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    QTest::qWait(600);  // the transcript lays its rows out again on the engine's thread
    testing::saveScreenshot(*window, folder, QString("tool-image-transcript-") + theme.name);
    window->presentMedia(media.media);
    testing::saveScreenshot(*viewer, folder, QString("tool-image-viewer-") + theme.name);
    viewer->close();
  }
  QApplication::setPalette(testing::lightPalette());
}

}  // namespace
}  // namespace brivel::app
