#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/paths.hpp"
#include "app/composer/composer_area.hpp"
#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/shell/composed_app.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/main_window_header_bar.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/models/models_catalog_seed.hpp"

// A prompt the engine refuses before it becomes a turn, in a live window: the person is told
// why, and what they typed is not lost.
namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using shell_testing::childOf;
using shell_testing::ComposedApp;

/// The folder of the stored session `id` under the app's library.
std::filesystem::path storedSessionFolder(const ComposedApp& composed, const std::string& id) {
  const auto library = agent::Paths::sessionsDir(agent::Paths::globalDir(composed.home));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(library)) {
    if (entry.is_directory() && entry.path().filename().string().find(id) != std::string::npos) {
      return entry.path();
    }
  }
  return {};
}

/// A window on one stored session, started, driven through its composer.
struct RefusalWindow {
  ComposedApp& composed;
  MainWindow* window;
  WindowSession* navigation;

  /// On the stored session `sessionId`, or on the welcome screen without one.
  RefusalWindow(ComposedApp& app, const std::optional<std::string>& sessionId)
      : composed(app),
        window(app.windows->open(sessionId ? AppDestination::session(*sessionId)
                                           : AppDestination::welcome())),
        navigation(app.windows->navigation(window)) {
    window->resize(1100, 720);
    // The hosted list is out of reach here: its failed refresh, which the header would show
    // in place of any session's problem, is replaced by a readable cache.
    auto& catalog = *composed.app->catalog();
    composed.waitForWidgets([&] { return !catalog.isRefreshing().value(); },
                            "the catalogue's refresh");
    std::filesystem::create_directories(catalog.cacheURL().parent_path());
    std::ofstream(catalog.cacheURL()) << runtime::modelsCatalogSeed();
    catalog.reload(true);
    EXPECT_EQ(catalog.lastError().value(), std::nullopt);
    if (!sessionId) return;
    composed.waitForWidgets(
        [&] {
          const auto& session = navigation->session();
          return session != nullptr && session->isStarted().value() &&
                 !session->isLoadingHistory().value();
        },
        "the session's start");
  }

  [[nodiscard]] OmniBox* omniBox() const { return childOf<ComposerArea>(window)->omniBox(); }
  [[nodiscard]] runtime::Session& session() const { return *navigation->session(); }
  [[nodiscard]] std::string draft() const {
    return omniBox()->editor()->toPlainText().toStdString();
  }

  void type(const std::string& text) const {
    QTest::keyClicks(omniBox()->editor(), QString::fromStdString(text));
    QTest::keyClick(omniBox()->editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  /// The line above the composer that says why its prompt came back, none while hidden.
  [[nodiscard]] std::optional<std::string> refusal() const {
    auto* label = childOf<ComposerArea>(window)->refusalLabel();
    if (!label->isVisibleTo(window)) return std::nullopt;
    return label->text().toStdString();
  }
  /// What the header's warning says, none while it shows none.
  [[nodiscard]] std::optional<std::string> warning() const {
    auto* button = window->headerBar()->warningButton();
    if (!button->isVisibleTo(window)) return std::nullopt;
    return button->accessibleName().toStdString();
  }
  /// The lines of the window's diagnostics, joined.
  [[nodiscard]] std::string diagnosticLines() const {
    std::string lines;
    if (const auto state = window->connectionBannerState()) {
      for (const auto& detail : state->details) {
        lines += detail.title + ": " + detail.message + "\n";
      }
    }
    return lines;
  }

  void screenshot(const char* name) const {
    const auto folder = testing::screenshotFolder();
    if (folder.isEmpty()) return;
    window->show();
    window->headerBar()->warningButton()->click();
    QCoreApplication::processEvents();
    for (const auto& theme : testing::namedPalettes()) {
      QApplication::setPalette(theme.palette);
      QCoreApplication::processEvents();
      testing::saveScreenshot(*window, folder, QString(name) + theme.name);
    }
    QApplication::setPalette(testing::lightPalette());
    window->headerBar()->warningButton()->click();
  }

  /// Sends the prompt handed back to the composer once more: it goes out as usual, and the
  /// refusal's line and warning go.
  void sendAgain(const std::string& text) const {
    QTest::keyClick(omniBox()->editor(), Qt::Key_Return);
    composed.waitForWidgets(
        [&] { return serverSaw(text) && !session().isStreaming().value(); },
        "the prompt sent again");
    EXPECT_EQ(draft(), "");
    EXPECT_EQ(refusal(), std::nullopt);
    composed.waitForWidgets([&] { return !warning().has_value(); }, "the refusal cleared");
  }

  /// Expects the refusal's line and the window's diagnostics to say `said` as a person reads
  /// it: without the engine's names for its parts.
  void expectToldAsAPersonReadsIt(const std::vector<std::string>& said) const {
    const auto line = refusal().value_or("no line");
    const auto lines = diagnosticLines();
    for (const auto& words : said) {
      EXPECT_NE(line.find(words), std::string::npos) << line;
      EXPECT_NE(lines.find(words), std::string::npos) << lines;
    }
    for (const auto* engineWords :
         {"AgentEventLog", "Write failed at", "append failed", "File too large", "filesystem"}) {
      EXPECT_EQ(line.find(engineWords), std::string::npos) << line;
      EXPECT_EQ(lines.find(engineWords), std::string::npos) << lines;
    }
  }

  [[nodiscard]] bool serverSaw(const std::string& text) const {
    for (const auto& request : composed.fixture.server.received()) {
      if (request.body.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(WindowRefusedPromptTest, APromptToASessionOpenElsewhereSaysSoAndComesBackToTheComposer) {
  ComposedApp composed({messagesReply("Answered once it was free.")});
  const auto id = composed.storedSession("Held elsewhere");
  const auto folder = storedSessionFolder(composed, id);
  ASSERT_FALSE(folder.empty());
  runtime::session_testing::StoresHeldElsewhere other(folder);
  RefusalWindow shown(composed, id);

  shown.type("Keep this prompt");
  composed.waitForWidgets([&] { return !shown.draft().empty(); }, "the refused prompt back");
  composed.waitForWidgets([&] { return shown.warning().has_value(); }, "the refusal shown");

  EXPECT_EQ(shown.draft(), "Keep this prompt");
  // What happened, and where the session is stored.
  shown.expectToldAsAPersonReadsIt(
      {"This session is open in another Brivel window or process, so it can be read here but "
       "not changed.",
       folder.string()});
  // Told as the send's failure, whichever report of it the session heard last: the send's own,
  // or the refused command's from the session's events.
  EXPECT_EQ(shown.refusal(),
            "send failed: This session is open in another Brivel window or process, so it can be "
            "read here but not changed. Close it there, then try again. The session is stored "
            "in " +
                folder.string() + ".");
  // The window's diagnostics tell it in the same words.
  EXPECT_NE(shown.diagnosticLines().find(": " + shown.refusal().value_or("no line") + "\n"),
            std::string::npos)
      << shown.diagnosticLines() << "\n---\n"
      << shown.refusal().value_or("");
  EXPECT_TRUE(composed.fixture.server.received().empty()) << "nothing went out";
  shown.screenshot("window-prompt-open-elsewhere-");

  // The other process has gone: the prompt given back goes out as usual.
  other.release();
  shown.sendAgain("Keep this prompt");
}

TEST(WindowRefusedPromptTest, APromptRefusedByAFullDiskSaysWhyAndComesBackToTheComposer) {
  ComposedApp composed(
      {messagesReply("A first answer."), messagesReply("Answered once there was room.")});
  const auto id = composed.storedSession("Full disk");
  RefusalWindow shown(composed, id);
  shown.type("A first prompt");
  composed.waitForWidgets(
      [&] { return shown.serverSaw("A first prompt") && !shown.session().isStreaming().value(); },
      "the first turn");

  // Every write that would grow a file is refused (EFBIG) while the limit holds.
  std::optional<agent::history_testing::FileSizeLimit> diskFull(std::in_place, 0);
  shown.type("Keep this prompt");
  // The warning may show a little before the prompt comes back: the session posts the
  // failure ahead of the prompt it refused.
  composed.waitForWidgets([&] { return !shown.draft().empty(); }, "the refused prompt back");
  diskFull.reset();
  EXPECT_EQ(shown.draft(), "Keep this prompt");
  composed.waitForWidgets([&] { return shown.warning().has_value(); }, "the refusal shown");

  shown.expectToldAsAPersonReadsIt(
      {"The session's changes could not be saved in " + storedSessionFolder(composed, id).string(),
       "the system would not let its files grow any larger. Free some disk space or lift the "
       "limit on file sizes, then try again."});
  EXPECT_EQ(composed.fixture.server.received().size(), 1U) << "only the first turn went out";
  shown.screenshot("window-prompt-disk-full-");

  shown.sendAgain("Keep this prompt");
}

// A session whose stored model route the model table no longer holds: the prompt typed in it,
// with its attachment, comes back ahead of what was typed since, the reason beside it in a
// person's words, and nothing goes out.
TEST(WindowRefusedPromptTest, APromptWhoseModelsRouteIsGoneSaysWhyAndComesBackToTheComposer) {
  ComposedApp composed;
  std::optional<std::string> id;
  composed.app->sessions()->create(
      composed.fixture.workspace.string(),
      runtime::ComposerSelection{runtime::ModelSelection{"claude-test-1", "retired-route"},
                                 agent::ReasoningLevel::off, runtime::SandboxMode::fullAccess},
      "Retired route", [&](const std::optional<std::string>& created) { id = created; });
  composed.fixture.waitFor([&] { return id.has_value(); }, "the stored session");
  RefusalWindow shown(composed, *id);
  auto composer = shown.navigation->composer();
  ASSERT_EQ(composer->selectedModel().value(),
            (runtime::ModelSelection{"claude-test-1", "retired-route"}));
  const runtime::AttachmentDraft picture{"id-1", {}, "UE5H", "image/png", "p.png", {}, {}};
  composer->setAttachments({picture});

  shown.type("Keep this prompt");
  QTest::keyClicks(shown.omniBox()->editor(), "Typed meanwhile");
  composed.waitForWidgets([&] { return shown.refusal().has_value(); }, "the refusal shown");
  EXPECT_EQ(shown.draft(), "Keep this prompt\nTyped meanwhile");
  EXPECT_EQ(composer->attachments().value(), std::vector<runtime::AttachmentDraft>{picture});
  const std::string told =
      "send failed: The chosen model\u2019s route \u201cretired-route\u201d is no longer "
      "available. Choose another model, then try again.";
  EXPECT_EQ(shown.refusal(), told);
  composed.waitForWidgets([&] { return shown.warning().has_value(); }, "the warning");
  EXPECT_NE(shown.diagnosticLines().find(told), std::string::npos) << shown.diagnosticLines();
  EXPECT_TRUE(composed.fixture.server.received().empty());
  shown.screenshot("window-prompt-route-gone-");
}

// Follow-ups queued behind a running turn that the disk then refuses: they leave the strip
// and come back to the draft, oldest first, ahead of what was typed since.
TEST(WindowRefusedPromptTest, QueuedFollowUpsTheDiskRefusesComeBackToTheDraftInOrder) {
  ComposedApp composed({runtime::session_testing::stalledReply()});
  const auto id = composed.storedSession("Follow-up on a full disk");
  RefusalWindow shown(composed, id);
  shown.type("Start working");
  composed.waitForWidgets([&] { return shown.session().isStreaming().value(); }, "the turn");
  composed.fixture.server.waitForRequests(1);
  shown.type("Also run the tests");
  shown.type("Then summarise");
  auto composer = shown.navigation->composer();
  ASSERT_EQ(composer->queuedFollowUps().value().size(), 2U);
  QTest::keyClicks(shown.omniBox()->editor(), "Typed meanwhile");

  std::optional<agent::history_testing::FileSizeLimit> diskFull(std::in_place, 0);
  composed.fixture.server.http().releaseStalls();
  composed.waitForWidgets(
      [&] { return composer->queuedFollowUps().value().empty(); },
      "the follow-up's refusal");
  diskFull.reset();
  composed.waitForWidgets([&] { return !shown.session().isStreaming().value(); }, "the turn's end");
  EXPECT_TRUE(composer->queuedFollowUps().value().empty());
  EXPECT_EQ(shown.draft(), "Also run the tests\nThen summarise\nTyped meanwhile")
      << "oldest first, ahead of what was typed since";
  EXPECT_NE(shown.refusal().value_or("").find("could not be saved"), std::string::npos)
      << shown.refusal().value_or("no line");
  EXPECT_EQ(composed.fixture.server.received().size(), 1U) << "the follow-up never went out";
}

// First prompts of new sessions, whose creation the disk refuses: they come back to the
// welcome screen's composer, oldest first, with the reason beside them.
TEST(WindowRefusedPromptTest, APromptWhoseSessionCannotBeMadeSaysWhyBesideIt) {
  ComposedApp composed;
  RefusalWindow shown(composed, std::nullopt);
  std::optional<agent::history_testing::FileSizeLimit> diskFull(std::in_place, 0);
  // Two sent before either creation is refused come back oldest first.
  QTest::keyClicks(shown.omniBox()->editor(), "Start a session");
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  QTest::keyClicks(shown.omniBox()->editor(), "Or this one");
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  composed.waitForWidgets([&] { return shown.draft().find("Or this one") != std::string::npos; },
                          "the refused prompts back");
  composed.waitForWidgets([&] { return shown.draft().find("Start") != std::string::npos; },
                          "the refused prompts back");
  diskFull.reset();
  EXPECT_EQ(shown.draft(), "Start a session\nOr this one");
  // Why, and what to do, in words; the store's own frame of its failure kept in front.
  EXPECT_EQ(shown.refusal(),
            "create failed: A new session could not be made: the system would not let its files "
            "grow any larger. Free some disk space or lift the limit on file sizes, then try "
            "again.");
  EXPECT_TRUE(composed.fixture.server.received().empty());
}

// "/compact" typed on the welcome screen, where there is no conversation to compact: the line
// stays in the composer with the reason beside it, and nothing is made or sent.
TEST(WindowRefusedPromptTest, ACommandOnTheWelcomeScreenStaysInTheComposerWithTheReason) {
  ComposedApp composed;
  RefusalWindow shown(composed, std::nullopt);
  shown.type("/compact");
  EXPECT_EQ(shown.draft(), "/compact");
  EXPECT_EQ(shown.refusal(),
            "There is no session here to run /compact in yet. Send a prompt to start one, then "
            "run it.");
  EXPECT_FALSE(shown.omniBox()->slashPanel()->isVisibleTo(shown.window))
      << "the suggestions would hide why";
  EXPECT_EQ(shown.navigation->session(), nullptr);
  EXPECT_TRUE(composed.fixture.server.received().empty());
  shown.screenshot("window-compact-on-welcome-");
  // Editing the line brings the suggestions back.
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Backspace);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.draft(), "/compac");
  EXPECT_TRUE(shown.omniBox()->slashPanel()->isVisibleTo(shown.window));
}

}  // namespace
}  // namespace brivel::app
