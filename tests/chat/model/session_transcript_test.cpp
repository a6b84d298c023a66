// A session driven through the session store over a session library on disk and a local
// Messages server, with the transcript's entries read back from its stored branch after each
// step, as the transcript reads them when it opens or reloads a branch.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "chat/model/chat_entry_builder.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "platform/json_coding.hpp"

namespace brivel::chat {
namespace {

using runtime::session_testing::Recorder;
using runtime::SessionStore;
using runtime::session_testing::anthropicSelection;
using runtime::session_testing::isReady;
using runtime::session_testing::messagesReply;
using runtime::session_testing::refusal;
using runtime::session_testing::roseAndFell;
using runtime::session_testing::SessionFixture;
using runtime::session_testing::stalledReply;

// The entries of the session's current stored branch, one line each: "user: <text>",
// "assistant: <text>", "tool: <name> <state> <result>" and "status: <text>". Day dividers and
// the bottom tail are left out.
std::vector<std::string> storedEntries(agent::AgentHarness& harness) {
  ChatTimelineReducer reducer;
  const auto timeline = reducer.replaceAll(
      harness.loadLatestDurables(std::nullopt, std::numeric_limits<int64_t>::max()), false);
  std::vector<std::string> lines;
  for (const auto& entry : ChatEntryBuilder::build(*timeline, ChatCalendar::local())) {
    if (const auto* text = entry.getIf<ChatEntry::Text>()) {
      lines.push_back((text->role == ChatRole::user ? "user: " : "assistant: ") + text->text.str());
    } else if (const auto* tool = entry.getIf<ChatEntry::Tool>()) {
      const auto& activity = tool->activity;
      lines.push_back("tool: " + activity.name +
                      (activity.state == ChatToolState::succeeded() ? " succeeded " : " other ") +
                      activity.result.value_or("-").str());
    } else if (const auto* status = entry.getIf<ChatEntry::Status>()) {
      lines.push_back("status: " + status->text);
    }
  }
  return lines;
}

// The newest entry that is not on the current branch: the tip of the branch a retry left.
std::string leftBranchTip(agent::AgentHarness& harness) {
  std::set<std::string> current;
  for (const auto& entry : harness.session()->getBranch(std::nullopt)) current.insert(entry.id());
  std::string tip;
  for (const auto& entry : harness.session()->getEntries()) {
    if (!current.contains(entry.id())) tip = entry.id();
  }
  return tip;
}

// The whole life of one session: a tool turn, an abort mid-stream, a failed turn and its
// retry, navigation between the two branches, a compaction with nothing to summarise, a change
// of model and reasoning level, and a close and reopen that shows the same entries and state.
TEST(SessionTranscript, DrivenThroughTheStoreItsEntriesFollowEachCommand) {
  SessionFixture fixture({
      messagesReply("Running it.", {"echo hi"}),
      messagesReply("It printed hi."),
      stalledReply(),
      refusal(),
      messagesReply("Retried."),
      messagesReply("Thought it over."),
  });
  auto models = fixture.models();
  models.catalogEntry = [](const std::string& id) -> std::optional<runtime::ModelCatalogEntry> {
    if (id != "claude-deep") return std::nullopt;
    return runtime::ModelCatalogEntry{"claude-deep", "Claude Deep", true, {"text", "image"},
                                      200'000, 64'000, agent::Model::Cost{3, 15, 0.3, 3.75}};
  };
  auto store = SessionStore::create(fixture.bindings(), fixture.main.executor(), models);
  const auto makeBindings = [&](const std::string& cwd) { return fixture.bindings(cwd); };

  std::optional<std::string> id;
  store->create(fixture.workspace.string(), anthropicSelection("claude-test-1"), "Work",
                [&](const std::optional<std::string>& created) { id = created; });
  fixture.waitFor([&] { return id.has_value(); }, "the new session");
  ASSERT_FALSE(store->error().value());
  ASSERT_EQ(store->sessions().value().size(), 1U);
  EXPECT_EQ(store->sessions().value().front().displayTitle(), "Work");

  std::vector<std::string> entriesBeforeClose;
  std::optional<agent::Model> modelBeforeClose;
  {
    auto session = store->session(*id, makeBindings);
    EXPECT_TRUE(store->sessions().value().front().running);
    Recorder streaming(session->isStreaming());

    // A prompt whose reply calls bash and then answers: streaming, then idle.
    fixture.start(*session, {.initialText = "run it",
                             .initialSelection = anthropicSelection("claude-test-1")});
    ASSERT_TRUE(session->isStarted().value()) << session->error().value().value_or("");
    fixture.waitFor([&] { return roseAndFell(streaming.values()); }, "the first turn");
    auto harness = session->harness().value();
    harness->waitForIdle();
    EXPECT_EQ(session->model().value()->id, "claude-test-1");
    EXPECT_FALSE(session->error().value());
    const std::vector<std::string> firstTurn = {"user: run it", "assistant: Running it.",
                                                "tool: bash succeeded hi\n",
                                                "assistant: It printed hi."};
    EXPECT_EQ(storedEntries(*harness), firstTurn);

    // An abort while the reply streams ends the turn without a failure; the cut reply stays
    // out of the history but is shown, with the abort, as it was live.
    streaming.clear();
    {
      agent::harness_testing::EventRecorder replies(harness->eventStream(0));
      session->send("stall");
      replies.waitFor(agent::AgentEvent::Case::contentDelta);
    }
    session->abort();
    fixture.waitFor([&] { return roseAndFell(streaming.values()); }, "the abort");
    harness->waitForIdle();
    EXPECT_FALSE(session->error().value());
    auto afterAbort = firstTurn;
    afterAbort.insert(afterAbort.end(),
                      {"user: stall", "assistant: Working on it", "status: Aborted"});
    EXPECT_EQ(storedEntries(*harness), afterAbort);

    // A refused turn shows its failure; its retry replaces it on a new branch.
    streaming.clear();
    session->send("refuse");
    fixture.waitFor(
        [&] { return roseAndFell(streaming.values()) && session->error().value().has_value(); },
        "the refused turn");
    harness->waitForIdle();
    auto refused = afterAbort;
    refused.insert(refused.end(),
                   {"user: refuse", "status: Error: Server error (HTTP 400): prompt refused"});
    EXPECT_EQ(storedEntries(*harness), refused);
    streaming.clear();
    session->retryLastUserTurn();
    fixture.waitFor(
        [&] { return roseAndFell(streaming.values()) && !session->error().value(); },
        "the retry");
    harness->waitForIdle();
    auto retried = afterAbort;
    retried.insert(retried.end(), {"user: refuse", "assistant: Retried."});
    EXPECT_EQ(storedEntries(*harness), retried);

    const auto refusedPrompt = leftBranchTip(*harness);

    // A compaction raises its flag at once and lowers it when done. A branch this short is kept
    // whole, so there is nothing to summarise: it fails and the branch goes on as it was.
    auto compacted = session->compact("keep the commands");
    EXPECT_TRUE(session->isCompacting().value());
    fixture.waitFor([&] { return isReady(compacted); }, "the compaction");
    EXPECT_FALSE(session->isCompacting().value());
    ASSERT_TRUE(session->error().value());
    EXPECT_NE(session->error().value()->find("no older history to summarize"), std::string::npos)
        << *session->error().value();
    EXPECT_EQ(storedEntries(*harness), retried);

    // Another model, with the catalogue's facts, and a reasoning level reach the harness.
    const auto requestsBefore = fixture.server.received().size();
    streaming.clear();
    session->send("think", {}, anthropicSelection("claude-deep", agent::ReasoningLevel::high));
    fixture.waitFor(
        [&] {
          return roseAndFell(streaming.values()) && session->model().value()->id == "claude-deep" &&
                 session->reasoningLevel().value() == agent::ReasoningLevel::high;
        },
        "the model change");
    harness->waitForIdle();
    const auto& model = *session->model().value();
    EXPECT_TRUE(model.reasoning);
    EXPECT_EQ(model.contextWindow, 200'000);
    EXPECT_EQ(model.maxTokens, 64'000);
    const auto request = platform::parseJson(fixture.server.received().at(requestsBefore).body);
    EXPECT_EQ(request.at("model"), "claude-deep");
    EXPECT_TRUE(request.contains("thinking")) << request.dump();
    entriesBeforeClose = storedEntries(*harness);
    ASSERT_GE(entriesBeforeClose.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(entriesBeforeClose.end() - 2, entriesBeforeClose.end()),
              (std::vector<std::string>{"user: think", "assistant: Thought it over."}));
    modelBeforeClose = session->model().value();

    // Back to the refused prompt (a prompt is navigated to as its parent, to be edited and sent
    // again) and forward to the newest reply: each navigation replays the branch in place.
    const auto newestReply = *harness->session()->getLeafId();
    harness->navigateTree(refusedPrompt, {});
    EXPECT_EQ(storedEntries(*harness), afterAbort);
    harness->navigateTree(newestReply, {});
    EXPECT_EQ(storedEntries(*harness), entriesBeforeClose);
    fixture.main.drain();
    EXPECT_FALSE(session->error().value());
    EXPECT_FALSE(session->isStreaming().value());
    EXPECT_EQ(session->eventStreamRevision().value(), 1);

    bool isStopped = false;
    store->stopLiveSession(*id, [&] { isStopped = true; });
    EXPECT_FALSE(store->sessions().value().front().running);
    fixture.waitFor([&] { return isStopped; }, "the stop");
  }
  fixture.main.drain();
  EXPECT_FALSE(store->liveSession(*id));

  // Reopened: the same entries, the same model and level, and no old failure.
  auto reopened = store->session(*id, makeBindings);
  fixture.start(*reopened);
  ASSERT_TRUE(reopened->isStarted().value()) << reopened->error().value().value_or("");
  fixture.waitFor([&] { return reopened->model().value() == modelBeforeClose; },
                  "the reopened state");
  fixture.main.drain();
  EXPECT_EQ(storedEntries(*reopened->harness().value()), entriesBeforeClose);
  EXPECT_EQ(reopened->reasoningLevel().value(), agent::ReasoningLevel::high);
  EXPECT_FALSE(reopened->error().value());
  EXPECT_FALSE(reopened->isStreaming().value());
}

}  // namespace
}  // namespace brivel::chat
