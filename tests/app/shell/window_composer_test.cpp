#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/paths.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/resource_diagnostic.hpp"
#include "app/composer/composer_action_button.hpp"
#include "app/composer/composer_area.hpp"
#include "app/composer/composer_text_editor.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/model_picker_results.hpp"
#include "app/composer/omni_box.hpp"
#include "app/composer/queued_composer_strip.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/composer/selector_popover.hpp"
#include "app/composer/slash_suggestions_panel.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/tokens.hpp"
#include "app/shell/composed_app.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/session_start_failure_view.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/models/favorite_model_keys.hpp"
#include "app_runtime/sessions/reader_hold.hpp"
#include "app_runtime/support/preferences.hpp"
#include "chat/session/chat_host_view.hpp"

// The composer wired into a live window: what it types reaches the window's session.
namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::Recorder;
using runtime::session_testing::stalledReply;
using shell_testing::childOf;
using shell_testing::ComposedApp;

/// One window of the composed app, driven through its widgets.
struct ComposerWindow {
  ComposedApp& composed;
  MainWindow* window;
  WindowSession* navigation;

  explicit ComposerWindow(ComposedApp& app, AppDestination destination = AppDestination::welcome())
      : composed(app),
        window(app.windows->open(destination)),
        navigation(app.windows->navigation(window)) {
    window->resize(1100, 720);
    QCoreApplication::processEvents();
  }

  /// The composer shown now: the window makes a new one for each destination.
  [[nodiscard]] ComposerArea* area() const { return childOf<ComposerArea>(window); }
  [[nodiscard]] OmniBox* omniBox() const { return area()->omniBox(); }

  void type(const std::string& text) const {
    QTest::keyClicks(omniBox()->editor(), QString::fromStdString(text));
    QTest::keyClick(omniBox()->editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  /// Sends the first prompt from the welcome screen; waits for its reply to end, or only to
  /// start streaming.
  runtime::Session& openSession(const std::string& prompt, bool waitForEnd) {
    type(prompt);
    const auto started = [&] {
      const auto& session = navigation->session();
      return session != nullptr && session->isStarted().value();
    };
    if (waitForEnd) {
      composed.fixture.waitFor(
          [&] {
            return started() && !composed.fixture.server.received().empty() &&
                   !navigation->session()->isStreaming().value();
          },
          "the first reply");
    } else {
      composed.fixture.waitFor(
          [&] { return started() && navigation->session()->isStreaming().value(); },
          "the first turn");
      // Its request may arrive after the last state the main queue was given.
      composed.fixture.server.waitForRequests(1);
    }
    QCoreApplication::processEvents();
    return *navigation->session();
  }

  /// Writes the window in each theme, where screenshots are asked for.
  void screenshot(const char* name) const {
    const auto folder = testing::screenshotFolder();
    if (folder.isEmpty()) return;
    for (const auto& theme : testing::namedPalettes()) {
      QApplication::setPalette(theme.palette);
      QCoreApplication::processEvents();
      testing::saveScreenshot(*window, folder, QString(name) + theme.name);
    }
    QApplication::setPalette(testing::lightPalette());
  }

  [[nodiscard]] bool serverSaw(const std::string& text) const {
    for (const auto& request : composed.fixture.server.received()) {
      if (request.body.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

std::vector<std::string> queuedTexts(const TranscriptComposerState& composer) {
  std::vector<std::string> texts;
  for (const auto& message : composer.queuedFollowUps().value()) texts.push_back(message.text);
  return texts;
}

TEST(WindowComposerTest, FollowUpsWaitInTheStripAndGoOutInOrderOnceTheTurnEnds) {
  ComposedApp composed({stalledReply(), messagesReply("Done with all of it.")});
  ComposerWindow shown(composed);
  auto& session = shown.openSession("Start working", false);
  EXPECT_EQ(shown.omniBox()->model().actionMode(), ComposerPrimaryActionMode::stop);

  shown.type("Also run the tests");
  shown.type("Then summarise");
  auto composer = shown.navigation->composer();
  EXPECT_EQ(queuedTexts(*composer),
            (std::vector<std::string>{"Also run the tests", "Then summarise"}));
  EXPECT_EQ(composer->draft().value(), "");
  auto* strip = shown.area()->strip();
  EXPECT_EQ(strip->rowCount(), 2);
  EXPECT_TRUE(strip->isVisibleTo(shown.window));
  EXPECT_EQ(composed.fixture.server.received().size(), 1U) << "nothing goes out mid-turn";

  shown.screenshot("window-queued-follow-ups-");

  composed.fixture.server.http().releaseStalls();
  composed.fixture.waitFor(
      [&] {
        return composer->queuedFollowUps().value().empty() && !session.isStreaming().value() &&
               shown.serverSaw("Then summarise");
      },
      "the follow-ups taken up");
  QCoreApplication::processEvents();
  EXPECT_EQ(strip->rowCount(), 0);
  EXPECT_FALSE(strip->isVisibleTo(shown.window));
  // The last request holds both follow-ups, in the order they were queued.
  const auto body = composed.fixture.server.received().back().body;
  const auto first = body.find("Also run the tests");
  const auto second = body.find("Then summarise");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

// The prompts the harness held behind the turn come back as the session tells it dropped
// them: oldest first, ahead of what was typed since, an image sent alone too, and with no line
// of failure, as the person asked for the stop.
TEST(WindowComposerTest, StopEndsTheTurnAndHandsTheQueuedFollowUpsBackToTheDraft) {
  ComposedApp composed({stalledReply(), messagesReply("Not asked for.")});
  ComposerWindow shown(composed);
  auto& session = shown.openSession("Start working", false);
  shown.type("Also run the tests");
  shown.type("Then summarise");
  // A follow-up of an image alone comes back too, as it was sent.
  auto composer = shown.navigation->composer();
  runtime::AttachmentDraft image;
  image.id = "queued-image";
  image.data = "iVBORw0KGgo=";
  image.mediaType = "image/png";
  composer->appendAttachment(image);
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.area()->strip()->rowCount(), 3);

  composed.fixture.server.waitForRequests(1);
  QTest::mouseClick(shown.omniBox()->actionButton(), Qt::LeftButton);
  QTest::keyClicks(shown.omniBox()->editor(), "Typed meanwhile");
  composed.waitForWidgets(
      [&] {
        return !session.isStreaming().value() && composer->queuedFollowUps().value().empty() &&
               !composer->attachments().value().empty();
      },
      "the stopped turn and its prompts back");
  EXPECT_EQ(shown.area()->strip()->rowCount(), 0);
  EXPECT_EQ(composer->draft().value(), "Also run the tests\nThen summarise\nTyped meanwhile");
  ASSERT_EQ(composer->attachments().value().size(), 1U);
  EXPECT_EQ(composer->attachments().value().front().id, "queued-image");
  EXPECT_EQ(composer->refusal().value(), std::nullopt) << "a stop asked for is no failure";
  shown.screenshot("window-stopped-with-prompts-queued-");
  EXPECT_EQ(composed.fixture.server.received().size(), 1U) << "the harness dropped them too";
}

TEST(WindowComposerTest, TheSlashCommandPickedInTheComposerCompactsTheSession) {
  // A reply longer than the recent history a compaction keeps, so there is something to
  // summarise.
  ComposedApp composed({messagesReply("First reply. " + std::string(120'000, 'x')),
                        messagesReply("A summary of the talk.")});
  ComposerWindow shown(composed);
  auto& session = shown.openSession("Hello there", true);
  Recorder<bool> compacting(session.isCompacting());

  QTest::keyClicks(shown.omniBox()->editor(), "/comp");
  QCoreApplication::processEvents();
  auto* panel = shown.omniBox()->slashPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  shown.screenshot("window-slash-panel-");
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.navigation->composer()->draft().value(), "");
  EXPECT_TRUE(session.isCompacting().value()) << "the command reaches the session at once";
  auto* label = shown.area()->compactionLabel();
  EXPECT_TRUE(label->isVisibleTo(shown.window));
  EXPECT_EQ(label->text(), "Compacting older history\u2026");

  composed.fixture.waitFor(
      [&] {
        return runtime::session_testing::roseAndFell(compacting.values()) &&
               !session.isCompacting().value() && session.lastCompaction().value().has_value();
      },
      "the compaction");
  QCoreApplication::processEvents();
  EXPECT_EQ(session.error().value(), std::nullopt);
  EXPECT_EQ(label->text().toStdString(), "Older history summarized")
      << session.lastCompaction().value()->failure.value_or("completed");
  EXPECT_TRUE(shown.serverSaw("Hello there")) << "the summary was asked for";
  shown.screenshot("window-compacted-");
}

// A session with nothing to summarise asks no model: the compaction fails, and the line under
// the composer says so instead of announcing a summary.
TEST(WindowComposerTest, ACompactionWithNothingToSummariseShowsItsFailureNotASummary) {
  ComposedApp composed;
  const auto id = composed.storedSession("Nothing said yet");
  ComposerWindow shown(composed, AppDestination::session(id));
  composed.waitForWidgets(
      [&] {
        const auto& session = shown.navigation->session();
        return session != nullptr && session->isStarted().value();
      },
      "the start");
  auto& session = *shown.navigation->session();
  Recorder<bool> compacting(session.isCompacting());

  QTest::keyClicks(shown.omniBox()->editor(), "/compact");
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  composed.waitForWidgets(
      [&] {
        return runtime::session_testing::roseAndFell(compacting.values()) &&
               session.lastCompaction().value().has_value();
      },
      "the compaction's end");
  auto* label = shown.area()->compactionLabel();
  EXPECT_TRUE(label->isVisibleTo(shown.window));
  EXPECT_NE(label->text(), "Older history summarized");
  // In a person's words: the engine's "Internal error" is no fault of the system here.
  EXPECT_EQ(label->text(), "compact failed: There is no older history to summarize yet.");
  EXPECT_EQ(session.error().value(), label->text().toStdString());
  EXPECT_TRUE(composed.fixture.server.received().empty()) << "no model was asked";
  // Drawn in the error colour, whatever role the label draws its text in.
  EXPECT_EQ(label->palette().color(label->foregroundRole()),
            Tokens::Chrome::error(label->palette()));
  shown.screenshot("window-compaction-failed-");
}

// Two compactions asked for in the composer, the first refused by the model while the session's
// reader is held back: the first one's end, which the thread waiting for it reports, is ready
// before the reader has told that compaction's start and failure, and the second is under way by
// the time it has. The line under the composer tells the second one's progress all along, never
// the first one's failure.
TEST(WindowComposerTest, ASecondCompactionShowsItsProgressWhenTheFirstOnesFailureComesLate) {
  // A reply longer than the recent history a compaction keeps, so there is something to
  // summarise; the second summary comes once the server's stalls are released.
  std::optional<runtime::session_testing::ReaderHold> hold;
  ComposedApp composed({messagesReply("First reply. " + std::string(120'000, 'x')),
                        runtime::session_testing::refusal(),
                        runtime::session_testing::gatedReply(messagesReply("A summary."))},
                       [&](runtime::MainExecutor main) {
                         hold.emplace(std::move(main));
                         return hold->executor();
                       });
  ComposerWindow shown(composed);
  auto& session = shown.openSession("Hello there", true);
  const auto harness = session.harness().value();
  // Shows everything the harness published before it.
  const auto showMarker = [&](const std::string& text) {
    const std::vector<agent::ResourceDiagnostic> marker{
        {agent::ResourceDiagnosticSeverity::warning, "skills", std::nullopt, text}};
    harness->publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({marker}));
    composed.waitForWidgets([&] { return session.resourceDiagnostics().value() == marker; },
                            "everything published");
  };
  {
    // Only the reader tells a live event: the thread whose post shows one is the reader.
    const auto token = session.resourceDiagnostics().subscribe(
        [&](const auto&) { hold->takeRunningPosterAsReader(); });
    showMarker("the reader's");
    session.resourceDiagnostics().unsubscribe(token);
  }
  const auto compact = [&] {
    QTest::keyClicks(shown.omniBox()->editor(), "/compact");
    QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  };
  hold->hold();
  compact();
  composed.fixture.server.waitForRequests(2);
  harness->waitForIdle();

  Recorder<bool> compacting(session.isCompacting());
  compact();
  composed.fixture.server.waitForRequests(3);
  hold->waitUntilStopped();
  hold->letGo();
  showMarker("the second's start");
  composed.fixture.main.drain();
  QCoreApplication::processEvents();
  auto* label = shown.area()->compactionLabel();
  EXPECT_TRUE(session.isCompacting().value());
  EXPECT_EQ(std::count(compacting.values().begin(), compacting.values().end(), false), 0);
  EXPECT_TRUE(label->isVisibleTo(shown.window));
  EXPECT_EQ(label->text().toStdString(), "Compacting older history\u2026");
  EXPECT_NE(label->palette().color(label->foregroundRole()),
            Tokens::Chrome::error(label->palette()));
  shown.screenshot("window-second-compaction-");

  composed.fixture.server.http().releaseStalls();
  composed.waitForWidgets(
      [&] { return !session.isCompacting().value() && session.lastCompaction().value(); },
      "the second compaction's end");
  EXPECT_EQ(label->text().toStdString(), "Older history summarized");
}

TEST(WindowComposerTest, AFailedStartShowsWhyKeepsThePromptAndItsRetryOpensTheSession) {
  ComposedApp composed;
  const auto id = composed.storedSession("Stored");
  // The session's files go away, so its start fails.
  const auto library = agent::Paths::sessionsDir(agent::Paths::globalDir(composed.home));
  const auto moved = composed.fixture.scratch.path() / "moved";
  std::filesystem::rename(library, moved);

  ComposerWindow shown(composed, AppDestination::session(id));
  const auto failureShown = [&] {
    auto* view = childOf<SessionStartFailureView>(shown.window);
    return view != nullptr && view->isVisibleTo(shown.window);
  };
  composed.waitForWidgets(failureShown, "the failed start");
  auto* view = childOf<SessionStartFailureView>(shown.window);
  EXPECT_TRUE(view->messageLabel()->text().startsWith("start failed: "))
      << view->messageLabel()->text().toStdString();
  EXPECT_EQ(view->messageLabel()->textFormat(), Qt::PlainText);

  // A prompt typed meanwhile tries the start again, and comes back when it fails again.
  shown.type("Keep this prompt");
  composed.waitForWidgets(
      [&] { return failureShown() && shown.navigation->composer()->draft().value() != ""; },
      "the prompt back");
  EXPECT_EQ(shown.navigation->composer()->draft().value(), "Keep this prompt");
  EXPECT_EQ(shown.omniBox()->editor()->toPlainText(), "Keep this prompt");
  shown.screenshot("window-failed-start-");

  std::filesystem::rename(moved, library);
  QTest::mouseClick(childOf<SessionStartFailureView>(shown.window)->retryButton(), Qt::LeftButton);
  composed.waitForWidgets(
      [&] {
        auto* host = childOf<chat::ChatHostView>(shown.window);
        return shown.navigation->session()->isStarted().value() && host != nullptr &&
               host->isVisibleTo(shown.window);
      },
      "the retried start");
  EXPECT_EQ(childOf<SessionStartFailureView>(shown.window), nullptr);
  EXPECT_TRUE(composed.fixture.server.received().empty());
  QTest::keyClick(shown.omniBox()->editor(), Qt::Key_Return);
  composed.fixture.waitFor([&] { return shown.serverSaw("Keep this prompt"); }, "the kept prompt");
}

TEST(WindowComposerTest, AWindowOpenedOnASessionStoresTheModelItsOpeningSeeds) {
  ComposedApp composed;
  // A session stored without a model: its composer is seeded with the app's default.
  const auto id = composed.storedSession("Stored");
  const auto storedModel = [&]() -> std::optional<std::string> {
    for (const auto& info : composed.app->sessions()->sessions().value()) {
      if (info.id() == id) return info.model;
    }
    return std::nullopt;
  };
  ASSERT_EQ(storedModel(), std::nullopt);
  const auto defaultBefore = composed.app->catalog()->defaultModel().value();

  ComposerWindow shown(composed, AppDestination::session(id));
  const auto seeded = shown.navigation->composer()->selectedModel().value();
  ASSERT_TRUE(seeded) << "the opening seeded the session's composer";
  composed.fixture.waitFor([&] { return storedModel() == seeded->id; }, "the stored model");
  EXPECT_EQ(shown.omniBox()->model().composer().selectedModel().value(), seeded)
      << "the composer shown is the seeded one";
  EXPECT_EQ(composed.app->catalog()->defaultModel().value(), defaultBefore);
  composed.waitForWidgets(
      [&] { return shown.navigation->session()->isStarted().value(); }, "the start");
}

TEST(WindowComposerTest, ChoicesInTheComposerApplyToTheLiveSession) {
  ComposedApp composed({messagesReply("First reply."), messagesReply("Second reply.")});
  ComposerWindow shown(composed);
  auto& session = shown.openSession("Hello there", true);
  const auto defaultBefore = composed.app->catalog()->defaultModel().value();

  // Another model, picked in the session's composer.
  QTest::mouseClick(shown.omniBox()->modelPill(), Qt::LeftButton);
  QCoreApplication::processEvents();
  auto* picker = shown.omniBox()->modelPicker();
  ASSERT_NE(picker, nullptr);
  const auto current = shown.navigation->composer()->selectedModel().value();
  auto& results = *picker->results();
  int other = -1;
  for (int row = 0; row < results.rowCount() && other < 0; ++row) {
    if (!current || results.row(row).model.modelId != current->id) other = row;
  }
  ASSERT_GE(other, 0) << "the catalogue offers a second model";
  const auto otherId = results.row(other).model.modelId;
  ASSERT_TRUE(results.viewport()->rect().contains(results.rowRect(other)));
  QTest::mouseClick(results.viewport(), Qt::LeftButton, {}, results.rowRect(other).center());
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.navigation->composer()->selectedModel().value()->id, otherId);

  // Reasoning off, through its pill.
  QTest::mouseClick(shown.omniBox()->reasoningPill(), Qt::LeftButton);
  auto* popover = shown.omniBox()->openPopover();
  ASSERT_NE(popover, nullptr);
  QTest::mouseClick(popover->rows().front(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.navigation->composer()->reasoning().value(), agent::ReasoningLevel::off);

  shown.type("Go on");
  composed.fixture.waitFor(
      [&] {
        return composed.fixture.server.received().size() == 2 && !session.isStreaming().value() &&
               session.model().value() && session.model().value()->id == otherId &&
               session.reasoningLevel().value() == agent::ReasoningLevel::off;
      },
      "the second reply");
  EXPECT_NE(composed.fixture.server.received().back().body.find("\"model\":\"" + otherId + "\""),
            std::string::npos);
  // The pick is the session's own; the app's default for new sessions stays.
  composed.fixture.waitFor(
      [&] {
        for (const auto& info : composed.app->sessions()->sessions().value()) {
          if (info.id() == session.id()) return info.model == otherId;
        }
        return false;
      },
      "the stored model");
  EXPECT_EQ(composed.app->catalog()->defaultModel().value(), defaultBefore);
}

TEST(WindowComposerTest, FavouritesAreSharedByWindowsAndKeptForTheNextRun) {
  ComposedApp composed;
  ComposerWindow first(composed);
  QTest::mouseClick(first.omniBox()->modelPill(), Qt::LeftButton);
  QCoreApplication::processEvents();
  auto* picker = first.omniBox()->modelPicker();
  ASSERT_NE(picker, nullptr);
  auto& results = *picker->results();
  ASSERT_GT(results.rowCount(), 0);
  const auto starred = results.row(0).model.modelId;
  QTest::mouseClick(results.viewport(), Qt::LeftButton, {}, results.starRect(0).center());
  picker->hide();
  QCoreApplication::processEvents();

  ComposerWindow second(composed);
  EXPECT_EQ(second.omniBox()->model().favoriteModelKeys(), std::vector<std::string>{starred});
  // What the next run reads: the preferences file.
  const runtime::Preferences nextRun(composed.app->preferences()->file());
  EXPECT_EQ(nextRun.string(runtime::FavoriteModelKeys::storageKey), starred);
}

}  // namespace
}  // namespace brivel::app
