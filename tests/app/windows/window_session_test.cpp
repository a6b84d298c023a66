/*
 * Drives a WindowSession through its public calls against the fixture's server and an on-disk
 * session library, and checks what the window, its composer and the session then show. A prompt
 * goes from the composer's draft through commit() and send() to a session, and on to the server,
 * or back into a composer with a reason when a step fails. Navigation holds what the windows
 * share: the store, the starts, the preferences and the model list. Opening and sending finish
 * asynchronously, so tests check immediate effects first and use waitFor for the rest. Seeding
 * runs only when called, so a test that changes the models must then ask for it again.
 */
#include "app/windows/window_session.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/core/session_starts.hpp"
#include "app/core/shown_title.hpp"
#include "app_runtime/models/route_option.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "app_runtime/support/preferences.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::SessionFixture;

/// What the composer does on Return: takes the prompt out with the composer's choices.
void submit(WindowSession& window, const std::string& cwd) {
  // The choices are read before commit() takes the draft out of the composer. The pointer is kept
  // so that both steps use one composer, since window.composer() follows the window's destination.
  auto composer = window.composer();
  runtime::ComposerSelection selection{.model = composer->selectedModel().value(),
                                       .reasoning = composer->reasoning().value(),
                                       .sandboxMode = composer->sandboxMode().value()};
  window.send(cwd, composer->commit(), selection);
}

/// A store over the fixture's library and server, and the app's one SessionStarts.
struct Navigation {
  // Declared first because the preferences initialiser below reads its scratch path, and members
  // are initialised in declaration order. It is also destroyed last, after the store and the
  // starts built around it.
  SessionFixture fixture;
  std::shared_ptr<runtime::SessionStore> store;
  // Each window gets a pointer to this one object, so a start begun by one window is visible to
  // another and can be joined.
  SessionStarts starts;
  /// The catalogue as the window sees it: one model without reasoning levels, no default.
  std::vector<runtime::AvailableModel> models = {model("claude-test-1")};
  // Both this and the models are read again on each call from a window, so a test can change them
  // after the window exists.
  std::optional<runtime::ModelSelection> defaultModel;
  std::shared_ptr<runtime::Preferences> preferences =
      std::make_shared<runtime::Preferences>(fixture.scratch.path() / "preferences.json");

  // Builds an entry offered over a single route, which is written both as the chosen route and in
  // the list of routes. A test that wants another provider has to replace both.
  static runtime::AvailableModel model(const std::string& id,
                                       std::vector<agent::ReasoningLevel> levels = {}) {
    runtime::AvailableModel model;
    model.modelId = id;
    model.label = id;
    model.route = "anthropic";
    model.routes = {runtime::RouteOption{.route = "anthropic"}};
    model.reasoning = std::move(levels);
    return model;
  }

  // The server is given a single reply, enough for tests that send one prompt. A library passed in
  // replaces the fixture's own before the store is created from the fixture's bindings, which is
  // why the store is made in the body and not in an initialiser.
  explicit Navigation(std::shared_ptr<agent::FileSessionLibrary> library = nullptr)
      : fixture({messagesReply("Hello back.")}) {
    if (library) fixture.library = std::move(library);
    store = runtime::SessionStore::create(fixture.bindings(), fixture.main.executor(),
                                          fixture.models());
  }

  /// A window whose welcome composer is seeded, as the app does once it shows it.
  [[nodiscard]] std::unique_ptr<WindowSession> window(
      AppDestination destination = AppDestination::welcome()) {
    // For a session destination the last call begins the start, and the window is returned without
    // waiting for it. A test can therefore act while the session is still opening. With an empty
    // model list the seeding leaves the composer without a model.
    auto window = unseededWindow(std::move(destination));
    window->seedWelcomeComposerIfNeeded();
    window->ensureCurrentDestinationLoaded();
    return window;
  }

  // Leaves the seeding and the loading to the test, for cases where something must happen before
  // the first seed.
  [[nodiscard]] std::unique_ptr<WindowSession> unseededWindow(
      AppDestination destination = AppDestination::welcome()) {
    // The callbacks capture this Navigation by pointer, so it must outlive the window and stay
    // where it is. Tests declare it before their windows, which destroys the windows first.
    return std::make_unique<WindowSession>(
        WindowSession::Services{
            .store = store,
            .starts = &starts,
            .makeBindings = [this](const std::string& cwd) { return fixture.bindings(cwd); },
            .availableModels = [this] { return models; },
            .defaultModel = [this] { return defaultModel; },
            .preferences = preferences},
        std::move(destination));
  }

  /// A stored session the store lists, with the choices it was last sent with.
  std::string storedSession(const std::string& model, const std::string& route,
                            agent::ReasoningLevel reasoning, runtime::SandboxMode mode) {
    // The metadata is written to the library behind the store's back, so the store has to reload
    // before it lists the session with these choices. The reload reports through a callback that
    // writes to a local, and waiting here keeps that local alive until it fires.
    auto metadata = fixture.createStored();
    metadata.model = model;
    metadata.route = route;
    metadata.reasoning = reasoning;
    metadata.sandboxMode = std::string(runtime::toString(mode));
    fixture.library->updateMetadata(metadata);
    bool done = false;
    store->reload([&] { done = true; });
    fixture.waitFor([&] { return done; }, "the reload");
    return metadata.id;
  }

  /// A stored session the store lists.
  std::string storedSession() {
    // Sets no model, so a composer opened on this session has to fall back to the default or the
    // first model on offer.
    const auto id = fixture.createStored().id;
    bool done = false;
    store->reload([&] { done = true; });
    fixture.waitFor([&] { return done; }, "the reload");
    return id;
  }

  /// Whether the server was asked with `text` in a request body.
  bool serverSaw(const std::string& text) {
    // Compares raw bytes of the body. Text that is encoded on the way, such as a line break inside
    // a JSON string, is not found, so search for a piece without one: the two-line prompt below is
    // looked up by its first line.
    for (const auto& request : fixture.server.received()) {
      if (request.body.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(WindowSessionTest, WelcomePromptCreatesASessionInTheWorkspaceAndSendsIt) {
  Navigation navigation;
  auto window = navigation.window();
  const auto cwd = navigation.fixture.workspace.string();
  // Watched from the moment the window goes there, before the start begins: a session made
  // for the prompt has no history to load, so it never shows a loading state.
  std::optional<runtime::session_testing::Recorder<bool>> loading;
  // The recorder needs the session's own observable, which exists only once the destination is a
  // chat, hence the optional filled in here. This relies on window->session() already giving the
  // new session when subscribers hear of the destination.
  const auto watch = window->destination().subscribe([&](const AppDestination& to) {
    if (to.isChat()) loading.emplace(window->session()->isLoadingHistory());
  });
  window->composer()->setDraft("Tidy the notes\nand list them");
  submit(*window, cwd);
  EXPECT_EQ(window->composer()->draft().value(), "");

  navigation.fixture.waitFor([&] { return window->destination().value().isChat(); },
                             "the new session");
  // The callback holds references to locals and would start a fresh recording on another move to a
  // chat, so it is removed once the wanted one has happened.
  window->destination().unsubscribe(watch);
  auto session = window->session();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(*window->destination().value().activeSessionId(), session->id());
  // All three conditions are needed. A session that has not begun to reply is not streaming
  // either, so without the server check the wait could end before the prompt went out.
  navigation.fixture.waitFor(
      [&] {
        return navigation.serverSaw("Tidy the notes") && !session->isStreaming().value() &&
               session->isStarted().value();
      },
      "the reply");
  EXPECT_EQ(session->error().value(), std::nullopt);
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->values(), std::vector<bool>{}) << "the history load never rises";
  EXPECT_FALSE(session->isLoadingHistory().value());
  EXPECT_EQ(session->cwd(), cwd);
  // The row appears in the sidebar's source with its provisional title.
  navigation.fixture.waitFor(
      [&] {
        for (const auto& row : navigation.store->sessions().value()) {
          if (row.sessionId == session->id()) return true;
        }
        return false;
      },
      "the row");
  // Exactly one request in all: the prompt is not sent twice, and the provisional title costs no
  // request of its own.
  EXPECT_EQ(navigation.fixture.server.received().size(), 1U);
}

TEST(WindowSessionTest, AFailedCreateRestoresThePromptAndShowsTheFailure) {
  // A library whose folder cannot be made, under a regular file.
  runtime::session_testing::SessionFixture scratchOwner;
  // The path comes from a second fixture because the library must exist before Navigation, and so
  // before Navigation's own scratch folder. That fixture is declared first and outlives everything
  // using the path.
  const auto blocker = scratchOwner.scratch.path() / "blocker";
  // The temporary stream closes at the end of this statement, so the regular file is in place
  // before the library is pointed below it.
  std::ofstream(blocker) << "a file";
  Navigation navigation(std::make_shared<agent::FileSessionLibrary>(blocker / "library"));
  auto window = navigation.window();
  window->composer()->setDraft("Keep me");
  submit(*window, navigation.fixture.workspace.string());
  // No session was made, so the failure is held by the window itself and the destination stays on
  // the welcome page, with the prompt back in its composer.
  navigation.fixture.waitFor([&] { return window->failure().value().has_value(); }, "the failure");
  EXPECT_EQ(window->composer()->draft().value(), "Keep me");
  EXPECT_TRUE(window->failure().value()->starts_with("create failed: "))
      << *window->failure().value();
  EXPECT_FALSE(window->destination().value().isChat());
}

TEST(WindowSessionTest, APromptTypedWhileTheSessionOpensIsSentOnceItOpens) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  auto window = navigation.window(AppDestination::session(id));
  // Nothing may wait between opening the window and the second submit below. If the start finished
  // first, neither prompt would be held and the refusal could not be seen.
  ASSERT_TRUE(navigation.starts.isStarting(id));
  EXPECT_TRUE(window->session()->isLoadingHistory().value()) << "a stored session loads";
  window->composer()->setDraft("Sent after opening");
  submit(*window, navigation.fixture.workspace.string());
  EXPECT_EQ(window->composer()->draft().value(), "");
  // One prompt waits per opening session: a second comes back at once, and says why.
  window->composer()->setDraft("Not yet");
  submit(*window, navigation.fixture.workspace.string());
  EXPECT_EQ(window->composer()->draft().value(), "Not yet");
  EXPECT_EQ(window->composer()->refusal().value(),
            "The session is still opening, and a prompt already waits for it. Send this one "
            "once it has opened.");
  navigation.fixture.waitFor([&] { return navigation.serverSaw("Sent after opening"); },
                             "the held prompt");
  // The refused prompt stayed in the composer and never reached the server; only the held one did.
  EXPECT_EQ(navigation.fixture.server.received().size(), 1U);
}

TEST(WindowSessionTest, APromptHeldForAStartThatFailsGoesBackAndTheRetryOpensIt) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  // The stored session's files are gone, so its start fails.
  const auto library = navigation.fixture.scratch.path() / "library";
  // The folder is moved and not deleted, so that moving it back later lets the retry find the same
  // session. This has to happen before the window opens, because opening begins the start.
  std::filesystem::rename(library, navigation.fixture.scratch.path() / "moved");
  auto window = navigation.window(AppDestination::session(id));
  window->composer()->setDraft("Not lost");
  submit(*window, navigation.fixture.workspace.string());
  // Waits for the start to end, not to succeed: the id leaves the starts on failure too, and the
  // checks below tell the two apart.
  navigation.fixture.waitFor([&] { return !navigation.starts.isStarting(id); }, "the start");
  EXPECT_FALSE(window->session()->isStarted().value());
  ASSERT_TRUE(window->session()->error().value().has_value());
  EXPECT_TRUE(window->session()->error().value()->starts_with("start failed: "));
  EXPECT_EQ(window->composer()->draft().value(), "Not lost");
  EXPECT_EQ(window->composer()->refusal().value(), window->session()->error().value())
      << "the reason beside the prompt";

  std::filesystem::rename(navigation.fixture.scratch.path() / "moved", library);
  window->retryStart();
  navigation.fixture.waitFor([&] { return window->session()->isStarted().value(); },
                             "the retried start");
  // The retry only opens the session. The returned prompt is not sent again by itself; it waits in
  // the composer for the user.
  EXPECT_TRUE(navigation.fixture.server.received().empty());
}

TEST(WindowSessionTest, AFirstPromptWhoseStartFailsWaitsInTheSessionsComposer) {
  Navigation navigation;
  auto window = navigation.window();
  // No route of that name: the new session is made, its start fails.
  window->composer()->setSelectedModel(runtime::ModelSelection{"claude-test-1", "no-such-route"});
  window->composer()->setDraft("Not lost either");
  submit(*window, navigation.fixture.workspace.string());
  navigation.fixture.waitFor([&] { return window->startFailure().value().has_value(); },
                             "the failed start");
  // Unlike a failed create, the session exists by now, so the window has moved to it. The composer
  // checked below is therefore the session's, and the prompt was put there and not back on the
  // welcome page.
  EXPECT_TRUE(window->destination().value().isChat());
  EXPECT_TRUE(window->startFailure().value()->starts_with("start failed: "))
      << *window->startFailure().value();
  EXPECT_EQ(window->composer()->draft().value(), "Not lost either");
  EXPECT_EQ(window->composer()->refusal().value(), window->startFailure().value());
  EXPECT_NE(
      window->startFailure().value()->find("\u201cno-such-route\u201d is no longer available"),
      std::string::npos)
      << *window->startFailure().value();
  EXPECT_TRUE(navigation.fixture.server.received().empty());

  window->retryStart();
  // Checked before any waiting, since the clearing belongs to the retryStart() call itself and not
  // to the start's success.
  EXPECT_EQ(window->startFailure().value(), std::nullopt) << "a retry clears the failure shown";
  navigation.fixture.waitFor([&] { return window->session()->isStarted().value(); },
                             "the retried start");
  EXPECT_EQ(window->startFailure().value(), std::nullopt);
}

TEST(WindowSessionTest, OpeningASessionThatIsStartingJoinsThatStart) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  auto first = navigation.window(AppDestination::session(id));
  auto second = navigation.window();
  // The first window's start is still under way here, as nothing has waited since it opened. Both
  // windows must end up with the same session object, and the prompt sent from the second is held
  // for the start the first began.
  second->navigate(AppDestination::session(id));
  EXPECT_EQ(first->session(), second->session());
  second->composer()->setDraft("From the second window");
  submit(*second, navigation.fixture.workspace.string());
  navigation.fixture.waitFor([&] { return navigation.serverSaw("From the second window"); },
                             "the prompt");
  // One harness was installed for both windows.
  EXPECT_EQ(first->session()->eventStreamRevision().value(), 1);
  EXPECT_EQ(first->session()->error().value(), std::nullopt);
}

TEST(WindowSessionTest, ASessionsComposerIsSeededOnceFromItsStoredChoices) {
  Navigation navigation;
  navigation.models.push_back(Navigation::model("claude-test-2", {agent::ReasoningLevel::high}));
  // The stored model is the second on the list and its choices differ from what an unseeded
  // composer shows, so a fallback to the first model would be noticed.
  const auto id = navigation.storedSession(
      "claude-test-2", "anthropic", agent::ReasoningLevel::high, runtime::SandboxMode::sandbox);
  auto window = navigation.window(AppDestination::session(id));
  const auto composer = window->composer();
  EXPECT_EQ(composer->selectedModel().value(),
            (runtime::ModelSelection{"claude-test-2", "anthropic"}));
  EXPECT_EQ(composer->reasoning().value(), agent::ReasoningLevel::high);
  EXPECT_EQ(composer->sandboxMode().value(), runtime::SandboxMode::sandbox);
  EXPECT_EQ(window->currentExtensionCommands().value(), std::vector<runtime::SlashCommand>{});

  // What the user picks afterwards stays: going away and back does not seed it again.
  composer->setSelectedModel(runtime::ModelSelection{"claude-test-1", "anthropic"});
  composer->setSandboxMode(runtime::SandboxMode::fullAccess);
  window->navigate(AppDestination::welcome());
  window->navigate(AppDestination::session(id));
  // Compares pointers: the window keeps one composer per session and returns to it, which is how
  // the later picks survive the trip to the welcome page.
  EXPECT_EQ(window->composer(), composer);
  EXPECT_EQ(composer->selectedModel().value(),
            (runtime::ModelSelection{"claude-test-1", "anthropic"}));
  EXPECT_EQ(composer->sandboxMode().value(), runtime::SandboxMode::fullAccess);
}

TEST(WindowSessionTest, AComposerWithoutAStoredModelTakesTheDefaultOrTheFirstModel) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  // Emptied before the window is made, so the seeding done by window() and by the navigation finds
  // nothing to choose from and must leave both composers open to a later seed.
  navigation.models.clear();
  auto window = navigation.window();
  EXPECT_EQ(window->composer()->selectedModel().value(), std::nullopt) << "no models yet";
  window->navigate(AppDestination::session(id));
  EXPECT_EQ(window->composer()->selectedModel().value(), std::nullopt);
  EXPECT_EQ(window->composer()->sandboxMode().value(), runtime::SandboxMode::fullAccess);

  // The models arrive: the unseeded composers are seeded now.
  navigation.models = {Navigation::model("claude-test-1"),
                       Navigation::model("claude-test-2", {agent::ReasoningLevel::high})};
  navigation.defaultModel = runtime::ModelSelection{"claude-test-2", "anthropic"};
  // Two calls for two composers: the shown one belongs to the session, while the welcome composer
  // is seeded out of sight and checked after navigating back.
  window->seedShownComposerIfNeeded();
  window->seedWelcomeComposerIfNeeded();
  EXPECT_EQ(window->composer()->selectedModel().value(), navigation.defaultModel);
  // The model lists only the high level, yet medium is expected: seeding does not pick the level
  // from the model's list here.
  EXPECT_EQ(window->composer()->reasoning().value(), agent::ReasoningLevel::medium);
  window->navigate(AppDestination::welcome());
  EXPECT_EQ(window->composer()->selectedModel().value(), navigation.defaultModel);
  EXPECT_EQ(window->composer()->reasoning().value(), agent::ReasoningLevel::medium);
}

TEST(WindowSessionTest, AWelcomeComposerWithADraftIsNotSeeded) {
  Navigation navigation;
  // window() would seed at once from the one model Navigation starts with, before the draft could
  // be typed. The draft has to come first for the seeding below to be held back by it.
  auto window = navigation.unseededWindow();
  window->composer()->setDraft("typed before the models came");
  navigation.models = {Navigation::model("claude-test-1")};
  window->seedWelcomeComposerIfNeeded();
  EXPECT_EQ(window->composer()->selectedModel().value(), std::nullopt);
}

// A welcome composer whose model left the list (its key removed, another added) would make a
// session that cannot run: with nothing typed it takes what the list now offers, keeping its
// sandbox choice; with a draft it stays as the user left it.
TEST(WindowSessionTest, AWelcomeComposerWhoseModelLeftTheListIsSeededAgainUnlessItHoldsADraft) {
  for (const bool hasDraft : {false, true}) {
    SCOPED_TRACE(hasDraft ? "with a draft" : "without a draft");
    Navigation navigation;
    navigation.defaultModel = runtime::ModelSelection{"claude-test-1", "anthropic"};
    auto window = navigation.window();
    const auto composer = window->composer();
    // The rest means nothing unless the composer really starts on the model that is about to leave
    // the list, so the test stops here if it does not.
    ASSERT_EQ(composer->selectedModel().value(), navigation.defaultModel);
    composer->setSandboxMode(runtime::SandboxMode::sandbox);
    if (hasDraft) composer->setDraft("typed with Claude in mind");

    // The default still names claude-test-1 after the list is replaced. As that model is no longer
    // offered, the seed has to pass over the default and take the only entry, gpt-5-mini over
    // openai.
    auto gpt = Navigation::model("gpt-5-mini", {agent::ReasoningLevel::high});
    gpt.route = "openai";
    gpt.routes = {runtime::RouteOption{.route = "openai"}};
    navigation.models = {gpt};
    window->seedWelcomeComposerIfNeeded();
    if (hasDraft) {
      EXPECT_EQ(composer->selectedModel().value(), navigation.defaultModel);
      continue;
    }
    EXPECT_EQ(composer->selectedModel().value(), (runtime::ModelSelection{"gpt-5-mini", "openai"}));
    EXPECT_EQ(composer->reasoning().value(), agent::ReasoningLevel::medium);
    EXPECT_EQ(composer->sandboxMode().value(), runtime::SandboxMode::sandbox);
  }
}

// A session's stored model is its own: it is kept when the list no longer holds it, and the
// next prompt goes out with it.
TEST(WindowSessionTest, ASessionKeepsItsStoredModelWhenTheListNoLongerHoldsIt) {
  Navigation navigation;
  const auto id =
      navigation.storedSession("claude-3-5-sonnet-20241022", "anthropic",
                               agent::ReasoningLevel::off, runtime::SandboxMode::fullAccess);
  // The catalogue holds only claude-test-1, so the stored model is missing from it from the start.
  // Opening the session seeds the composer, and the explicit seed after it must not swap the model
  // either.
  auto window = navigation.window(AppDestination::session(id));
  window->seedShownComposerIfNeeded();
  EXPECT_EQ(window->composer()->selectedModel().value(),
            (runtime::ModelSelection{"claude-3-5-sonnet-20241022", "anthropic"}));
}

TEST(WindowSessionTest, GoingToASessionRemembersItsWorkspace) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  auto window = navigation.window();
  window->navigate(AppDestination::session(id));
  const auto cwd = navigation.fixture.workspace.string();
  // Read without waiting: the folder is remembered within navigate(), before the session has
  // finished opening.
  EXPECT_EQ(navigation.preferences->string(WindowSession::kLastActiveWorkspaceKey), cwd);
  const auto& workspaces = navigation.store->workspaces().value();
  EXPECT_NE(std::find(workspaces.begin(), workspaces.end(), cwd), workspaces.end());
}

// Opening a session is not held up by a write of the preferences that changes nothing: the file
// is replaced, and its inode changes, only when the remembered folder does.
TEST(WindowSessionTest, GoingToASessionOfTheRememberedWorkspaceLeavesThePreferencesAsTheyAre) {
  Navigation navigation;
  const auto first = navigation.storedSession();
  const auto second = navigation.storedSession();
  auto window = navigation.window();
  window->navigate(AppDestination::session(first));
  const auto file = navigation.fixture.scratch.path() / "preferences.json";
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a lambda that returns one. If stat fails, the zeroed status still gives a defined result.
  const auto inodeOf = [&] {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_ino;
  };
  // Taken after the first visit, which is the one that writes the folder. The visits that follow
  // share that workspace, so the file should keep this inode.
  const auto written = inodeOf();
  for (const auto& id : {second, first}) {
    window->navigate(AppDestination::welcome());
    window->navigate(AppDestination::session(id));
    EXPECT_EQ(inodeOf(), written);
  }
  // Changes the remembered folder from outside. The next visit must write again, which shows that
  // the write is skipped by comparing with the current value and not because it was done once
  // before.
  navigation.preferences->setString(WindowSession::kLastActiveWorkspaceKey, "/elsewhere");
  window->navigate(AppDestination::welcome());
  window->navigate(AppDestination::session(second));
  EXPECT_EQ(navigation.preferences->string(WindowSession::kLastActiveWorkspaceKey),
            navigation.fixture.workspace.string());
}

TEST(WindowSessionTest, AWelcomePromptMakesItsFolderFirst) {
  Navigation navigation;
  auto window = navigation.window();
  const auto cwd = navigation.fixture.scratch.path() / "not" / "there" / "yet";
  window->composer()->setDraft("Start here");
  submit(*window, cwd.string());
  // Checked straight after the submit, with no wait: the folder and its two missing parents are
  // made within send(), before the session is created in it.
  EXPECT_TRUE(std::filesystem::is_directory(cwd));
  navigation.fixture.waitFor([&] { return window->destination().value().isChat(); },
                             "the new session");
  EXPECT_EQ(window->session()->cwd(), cwd.string());
}

TEST(WindowSessionTest, AProvisionalTitleIsTheFirstPromptsWordsOrItsAttachments) {
  // The attachments are left default-constructed because only their number matters to the title:
  // one gives "Attachment", two give "2 attachments".
  const std::vector<runtime::AttachmentDraft> one(1);
  const std::vector<runtime::AttachmentDraft> two(2);
  const auto longWord = std::string(100, 'x');
  std::string marks = "e";
  // The letter and 15 marks make 16 code points, the most the title keeps of one user-perceived
  // character.
  std::string fewMarks = "e";
  for (int i = 0; i < 100'000; ++i) marks += "\u0301";
  for (int i = 0; i < 15; ++i) fewMarks += "\u0301";
  std::string zeroWidth;
  for (int i = 0; i < 400; ++i) zeroWidth += "\u200B";
  // The text is optional so that a missing prompt and a blank one can both be tried; without
  // attachments neither gives a title. Titles stop at 72 user-perceived characters: 71 letters and
  // an accented e fill the limit although they are 73 code points, and the z after them is
  // dropped.
  const struct {
    std::optional<std::string> text;
    std::vector<runtime::AttachmentDraft> attachments;
    std::optional<std::string> title;
  } cases[] = {
      {"  Tidy\n\tthe   notes \n", {}, "Tidy the notes"},
      {" \n\t ", {}, std::nullopt},
      {std::nullopt, {}, std::nullopt},
      {"", one, "Attachment"},
      {" ", two, "2 attachments"},
      {longWord, {}, std::string(72, 'x')},
      {"Words win", two, "Words win"},
      // User-perceived characters: an accent joined to its letter is one.
      {std::string(71, 'a') + "e\u0301z", {}, std::string(71, 'a') + "e\u0301"},
      // One character of a hundred thousand marks keeps as many code points as a row shows.
      {"Fix " + marks, {}, "Fix " + fewMarks},
      // What draws nothing is neither kept nor counted.
      {zeroWidth + "hello visible", {}, "hello visible"},
      {zeroWidth + longWord, {}, std::string(72, 'x')},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes so that a failure in the case with a hundred thousand marks does not flood
    // the output.
    SCOPED_TRACE(c.text.value_or("<none>").substr(0, 80));
    EXPECT_EQ(WindowSession::provisionalTitle(c.text, c.attachments), c.title);
  }
}

}  // namespace
}  // namespace brivel::app
