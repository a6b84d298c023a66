// A transcript host over a real session: stored through the session library, answered by a
// local Messages server, read back through the session's event stream and history pages.
#include "chat/session/chat_session_controller.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../text/qt_application.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/rows/hole_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "harness_steps.hpp"
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

using runtime::Session;
using runtime::session_testing::messagesReply;
using runtime::session_testing::roseAndFell;
using runtime::session_testing::SessionFixture;
using runtime::session_testing::stalledReply;

// The text rows of the list, top to bottom.
std::vector<std::string> texts(const ChatListView& list) {
  std::vector<std::string> lines;
  for (const auto& row : list.rows()) {
    if (const auto* text = row->content.getIf<TextContent>()) {
      lines.push_back(text->plainText);
    }
  }
  return lines;
}

bool hasHole(const ChatListView& list) {
  for (const auto& row : list.rows()) {
    if (row->content.getIf<HoleContent>()) return true;
  }
  return false;
}

// Earlier-page reads that wait until the test lets each one through, recording their cursors.
class GatedPages {
 public:
  void wrap(TranscriptSource& source) {
    source.loadBefore = [this, read = source.loadBefore](const agent::AgentEventID& before,
                                                         int64_t count) {
      std::unique_lock lock(mutex_);
      const auto index = cursors_.size();
      cursors_.push_back(before);
      changed_.notify_all();
      changed_.wait(lock, [&] { return allowed_ > index; });
      lock.unlock();
      return read(before, count);
    };
  }
  void allow(std::size_t calls) {
    std::scoped_lock lock(mutex_);
    allowed_ = calls;
    changed_.notify_all();
  }
  /// The cursors of the first `calls` reads, once that many have begun (empty on a timeout).
  std::vector<agent::AgentEventID> waitForCalls(std::size_t calls) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, test_support::kAnswerBound,
                           [&] { return cursors_.size() >= calls; })) {
      return {};
    }
    return {cursors_.begin(), cursors_.begin() + static_cast<std::ptrdiff_t>(calls)};
  }
  ~GatedPages() { allow(std::numeric_limits<std::size_t>::max()); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<agent::AgentEventID> cursors_;
  std::size_t allowed_ = 0;
};

class ChatSessionControllerTest : public ::testing::Test {
 protected:
  ChatSessionControllerTest() { testing::ensureApplication<QApplication>(); }

  // A stored session that has run one turn per prompt, each answered "Reply to <prompt>.".
  std::shared_ptr<Session> sessionWithTurns(const std::vector<std::string>& prompts) {
    auto session = fixture_.makeSession(fixture_.createStored());
    fixture_.start(*session);
    for (const auto& prompt : prompts) {
      runtime::session_testing::Recorder streaming(session->isStreaming());
      session->send(prompt);
      fixture_.waitFor([&] { return roseAndFell(streaming.values()); }, "a turn");
      turnEnds_.push_back(testing::waitForIdleLeaf(*session));
    }
    fixture_.main.drain();
    return session;
  }

  std::unique_ptr<ChatHostView> openHost(TranscriptSource source,
                                         ChatSessionController::Options options = {}) {
    auto host =
        std::make_unique<ChatHostView>(std::move(source), fixture_.main.executor(), options);
    host->resize(500, 400);
    host->show();
    return host;
  }

  SessionFixture fixture_{{messagesReply("Reply to one."), messagesReply("Reply to two."),
                           messagesReply("Reply to three."), messagesReply("Reply to four.")}};
  std::vector<std::string> turnEnds_;
};

TEST_F(ChatSessionControllerTest, StoredSessionOpensWithItsLastPageAndPagesEarlierInAsAsked) {
  auto session = sessionWithTurns({"one", "two", "three", "four"});
  auto host =
      openHost(TranscriptSource::of(session), {.initialDurableCount = 4, .earlierPageSize = 4});
  auto& list = host->controller().listView();

  // The first frame shows the newest page only, under the "Earlier messages" row.
  fixture_.waitFor(
      [&] { return host->controller().latestFrameGeneration() > 0 && !texts(list).empty(); },
      "the first page");
  EXPECT_TRUE(host->controller().hasEarlier());
  EXPECT_TRUE(hasHole(list));
  const auto firstPage = texts(list);
  EXPECT_EQ(firstPage.back(), "Reply to four.");
  EXPECT_EQ(std::count(firstPage.begin(), firstPage.end(), "one"), 0);

  // The list sits at its top, so it keeps asking until the start of the history is in.
  const std::vector<std::string> everything = {"one",           "Reply to one.", "two",
                                               "Reply to two.", "three",         "Reply to three.",
                                               "four",          "Reply to four."};
  fixture_.waitFor([&] { return !hasHole(list); }, "the start of the history");
  EXPECT_FALSE(host->controller().hasEarlier());
  EXPECT_EQ(texts(list), everything);
  EXPECT_FALSE(host->controller().failure());
}

TEST_F(ChatSessionControllerTest, LiveReplyStreamsIntoFramesAndSettles) {
  SessionFixture live({stalledReply()});
  auto session = live.makeSession(live.createStored());
  live.start(*session);
  auto host = std::make_unique<ChatHostView>(TranscriptSource::of(session), live.main.executor());
  host->resize(500, 400);
  host->show();
  auto& list = host->controller().listView();
  live.main.drain();

  session->send("hello");
  live.waitFor(
      [&] {
        const auto lines = texts(list);
        return lines == std::vector<std::string>{"hello", "Working on it"};
      },
      "the streamed text");
  const auto streamingGeneration = host->controller().latestFrameGeneration();
  EXPECT_GT(streamingGeneration, 1U);

  session->abort();
  live.waitFor([&] { return !session->isStreaming().value(); }, "the abort");
  (void)testing::waitForIdleLeaf(*session);
  live.main.drain();
  EXPECT_GE(host->controller().latestFrameGeneration(), streamingGeneration);
  EXPECT_EQ(texts(list).front(), "hello");
}

TEST_F(ChatSessionControllerTest, BranchChangeReloadsAndAPageAskedBeforeItIsDropped) {
  auto session = sessionWithTurns({"one", "two", "three", "four"});
  auto source = TranscriptSource::of(session);
  GatedPages pages;
  pages.wrap(source);
  auto host = openHost(source, {.initialDurableCount = 4, .earlierPageSize = 4});
  auto& list = host->controller().listView();
  fixture_.waitFor([&] { return !texts(list).empty(); }, "the first page");
  const auto oldCursor = pages.waitForCalls(1);
  ASSERT_EQ(oldCursor.size(), 1U);

  // Back to the end of the second turn while the old branch's page is still being read.
  testing::navigateTo(*session, turnEnds_.at(1));
  fixture_.waitFor([&] { return texts(list).back() == "Reply to two."; }, "the reloaded branch");
  const auto newPage = texts(list);

  // The old page lands after the reload: dropped. The new branch asks for its own page.
  pages.allow(1);
  const auto cursors = pages.waitForCalls(2);
  ASSERT_EQ(cursors.size(), 2U);
  EXPECT_NE(cursors[1], cursors[0]);
  fixture_.main.drain();
  EXPECT_EQ(texts(list), newPage);

  pages.allow(std::numeric_limits<std::size_t>::max());
  // Had the old page been prepended, the third turn would stand above the new branch.
  const std::vector<std::string> newBranch = {"one", "Reply to one.", "two", "Reply to two."};
  fixture_.waitFor([&] { return !hasHole(list); }, "the new branch's start");
  EXPECT_EQ(texts(list), newBranch);
}

// The turn navigated back to keeps its end on the branch: the next prompt follows its reply,
// which stays a finished reply rather than an interrupted one.
TEST_F(ChatSessionControllerTest, PromptAfterNavigatingBackFollowsTheFinishedReply) {
  auto session = sessionWithTurns({"one", "two"});
  auto host = openHost(TranscriptSource::of(session));
  auto& list = host->controller().listView();
  fixture_.waitFor([&] { return texts(list).size() == 4; }, "the transcript");

  testing::navigateTo(*session, turnEnds_.at(0));
  fixture_.waitFor([&] { return texts(list).size() == 2; }, "the first turn's branch");
  runtime::session_testing::Recorder streaming(session->isStreaming());
  session->send("three");
  fixture_.waitFor([&] { return roseAndFell(streaming.values()); }, "the new turn");
  (void)testing::waitForIdleLeaf(*session);
  const std::vector<std::string> expected = {"one", "Reply to one.", "three", "Reply to three."};
  fixture_.waitFor([&] { return texts(list) == expected; }, "the new turn after the reply");
}

TEST_F(ChatSessionControllerTest, FailedStreamShowsTheFailureAndRetryLoadsTheTranscript) {
  auto session = sessionWithTurns({"one"});
  auto source = TranscriptSource::of(session);
  auto failures = std::make_shared<int>(1);
  source.eventStream = [failures, open = source.eventStream](int64_t count) {
    if (*failures > 0) {
      --*failures;
      throw std::runtime_error("the event log is unreadable");
    }
    return open(count);
  };
  auto host = openHost(source);
  fixture_.waitFor([&] { return host->controller().failure().has_value(); }, "the failure");
  EXPECT_EQ(*host->controller().failure(),
            "Could not load the conversation: the event log is unreadable");
  EXPECT_TRUE(host->failureLabel()->isVisible());
  EXPECT_EQ(host->failureLabel()->text().toStdString(), *host->controller().failure());
  EXPECT_TRUE(texts(host->controller().listView()).empty());

  host->retryButton()->click();
  EXPECT_FALSE(host->failureLabel()->isVisible());
  fixture_.waitFor([&] { return !texts(host->controller().listView()).empty(); }, "the transcript");
  EXPECT_EQ(texts(host->controller().listView()),
            (std::vector<std::string>{"one", "Reply to one."}));
  EXPECT_FALSE(host->controller().failure());
}

TEST_F(ChatSessionControllerTest, ActionsReachTheClipboardTheHostAndTheAgent) {
  auto session = sessionWithTurns({});
  auto source = TranscriptSource::of(session);
  int retries = 0;
  source.retryLastUserTurn = [&] { ++retries; };
  auto host = openHost(source);
  auto& controller = host->controller();
  std::vector<ChatArtifact> presented;
  controller.onPresentArtifact = [&](const ChatArtifact& artifact) {
    presented.push_back(artifact);
  };

  controller.dispatch({ChatAction::CopyText{ChatRowID("row"), "copied text"}});
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "copied text");

  const ChatArtifact artifact{"a1", "Output", "bash", "hi\n", ChatArtifactStyle::text};
  controller.dispatch({ChatAction::OpenArtifact{artifact}});
  EXPECT_EQ(presented, std::vector<ChatArtifact>{artifact});

  const ChatMedia image{.kind = ChatMediaKind::image,
                        .state = ChatMediaState::remotePending("https://example.com/a.png")};
  controller.dispatch({ChatAction::OpenMedia{image}});  // no host yet: nothing happens
  std::vector<ChatMedia> opened;
  controller.onPresentMedia = [&](const ChatMedia& media) { opened.push_back(media); };
  controller.dispatch({ChatAction::OpenMedia{image}});
  EXPECT_EQ(opened, std::vector<ChatMedia>{image});

  controller.dispatch({ChatAction::Retry{MessageID("any")}});
  EXPECT_EQ(retries, 1);

  // Pending commands and refused links change nothing.
  controller.dispatch({ChatAction::Edit{MessageID("m"), "new"}});
  // A media retry goes to the render engine, which has no such part to fetch.
  controller.dispatch({ChatAction::RetryMedia{{MessageID("m"), ChatContentID("p")}}});
  controller.dispatch({ChatAction::OpenURL{"file:///etc/passwd"}});
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(presented.size(), 1U);
}

}  // namespace
}  // namespace brivel::chat
