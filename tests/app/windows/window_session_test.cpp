#include "app/windows/window_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/core/session_starts.hpp"
#include "app_runtime/sessions/session_test_support.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::SessionFixture;

/// What the composer does on Return: takes the prompt out with the composer's choices.
void submit(WindowSession& window, const std::string& cwd) {
  auto composer = window.composer();
  runtime::ComposerSelection selection{.model = composer->selectedModel().value(),
                                       .reasoning = composer->reasoning().value(),
                                       .sandboxMode = composer->sandboxMode().value()};
  window.send(cwd, composer->commit(), selection);
}

/// A store over the fixture's library and server, and the app's one SessionStarts.
struct Navigation {
  SessionFixture fixture;
  std::shared_ptr<runtime::SessionStore> store;
  SessionStarts starts;

  explicit Navigation(std::shared_ptr<agent::FileSessionLibrary> library = nullptr)
      : fixture({messagesReply("Hello back.")}) {
    if (library) fixture.library = std::move(library);
    store = runtime::SessionStore::create(fixture.bindings(), fixture.main.executor(),
                                          fixture.models());
  }

  [[nodiscard]] std::unique_ptr<WindowSession> window(
      AppDestination destination = AppDestination::welcome()) {
    return std::make_unique<WindowSession>(
        WindowSession::Services{
            .store = store,
            .starts = &starts,
            .makeBindings = [this](const std::string& cwd) { return fixture.bindings(cwd); },
            .makeComposer =
                [] {
                  return std::make_shared<TranscriptComposerState>(
                      runtime::ModelSelection{"claude-test-1", "anthropic"},
                      agent::ReasoningLevel::off);
                }},
        std::move(destination));
  }

  /// A stored session the store lists.
  std::string storedSession() {
    const auto id = fixture.createStored().id;
    bool done = false;
    store->reload([&] { done = true; });
    fixture.waitFor([&] { return done; }, "the reload");
    return id;
  }

  /// Whether the server was asked with `text` in a request body.
  bool serverSaw(const std::string& text) {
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
  window->composer()->setDraft("Tidy the notes\nand list them");
  submit(*window, cwd);
  EXPECT_EQ(window->composer()->draft().value(), "");

  navigation.fixture.waitFor([&] { return window->destination().value().isChat(); },
                             "the new session");
  auto session = window->session();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(*window->destination().value().activeSessionId(), session->id());
  navigation.fixture.waitFor(
      [&] { return navigation.serverSaw("Tidy the notes") && !session->isStreaming().value() &&
                   session->isStarted().value(); },
      "the reply");
  EXPECT_EQ(session->error().value(), std::nullopt);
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
  EXPECT_EQ(navigation.fixture.server.received().size(), 1U);
}

TEST(WindowSessionTest, AFailedCreateRestoresThePromptAndShowsTheFailure) {
  // A library whose folder cannot be made, under a regular file.
  runtime::session_testing::SessionFixture scratchOwner;
  const auto blocker = scratchOwner.scratch.path() / "blocker";
  std::ofstream(blocker) << "a file";
  Navigation navigation(std::make_shared<agent::FileSessionLibrary>(blocker / "library"));
  auto window = navigation.window();
  window->composer()->setDraft("Keep me");
  submit(*window, navigation.fixture.workspace.string());
  navigation.fixture.waitFor([&] { return window->failure().value().has_value(); },
                             "the failure");
  EXPECT_EQ(window->composer()->draft().value(), "Keep me");
  EXPECT_TRUE(window->failure().value()->starts_with("create failed: "))
      << *window->failure().value();
  EXPECT_FALSE(window->destination().value().isChat());
}

TEST(WindowSessionTest, APromptTypedWhileTheSessionOpensIsSentOnceItOpens) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  auto window = navigation.window(AppDestination::session(id));
  ASSERT_TRUE(navigation.starts.isStarting(id));
  window->composer()->setDraft("Sent after opening");
  submit(*window, navigation.fixture.workspace.string());
  EXPECT_EQ(window->composer()->draft().value(), "");
  navigation.fixture.waitFor([&] { return navigation.serverSaw("Sent after opening"); },
                             "the held prompt");
  EXPECT_EQ(navigation.fixture.server.received().size(), 1U);
}

TEST(WindowSessionTest, APromptHeldForAStartThatFailsGoesBackAndTheRetryOpensIt) {
  Navigation navigation;
  const auto id = navigation.storedSession();
  // The stored session's files are gone, so its start fails.
  const auto library = navigation.fixture.scratch.path() / "library";
  std::filesystem::rename(library, navigation.fixture.scratch.path() / "moved");
  auto window = navigation.window(AppDestination::session(id));
  window->composer()->setDraft("Not lost");
  submit(*window, navigation.fixture.workspace.string());
  navigation.fixture.waitFor([&] { return !navigation.starts.isStarting(id); }, "the start");
  EXPECT_FALSE(window->session()->isStarted().value());
  ASSERT_TRUE(window->session()->error().value().has_value());
  EXPECT_TRUE(window->session()->error().value()->starts_with("start failed: "));
  EXPECT_EQ(window->composer()->draft().value(), "Not lost");

  std::filesystem::rename(navigation.fixture.scratch.path() / "moved", library);
  window->retryStart();
  navigation.fixture.waitFor([&] { return window->session()->isStarted().value(); },
                             "the retried start");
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
  EXPECT_TRUE(window->destination().value().isChat());
  EXPECT_TRUE(window->startFailure().value()->starts_with("start failed: "))
      << *window->startFailure().value();
  EXPECT_EQ(window->composer()->draft().value(), "Not lost either");
  EXPECT_TRUE(navigation.fixture.server.received().empty());

  window->retryStart();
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

}  // namespace
}  // namespace brivel::app
