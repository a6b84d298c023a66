// A stored session opened in the transcript after its process ended: a reply that reasoned,
// a turn the user stopped and one the process died in show their text and their end lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../text/qt_application.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/session/chat_host_view.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace {

using agent::AssistantContentBlock;
using agent::AssistantMessageEvent;

// A reply that reasons and then answers, each block streamed whole.
std::vector<AssistantMessageEvent> reasonedReply(const std::string& callId) {
  // One reply object grows through the script and each event takes it as it stands, so a block
  // must be pushed before the events that carry its index: reasoning is 0, the answer is 1.
  auto reply = agent::testing::assistantReply({});
  reply.messageId = callId;
  std::vector<AssistantMessageEvent> events{AssistantMessageEvent::start(reply)};
  const std::string thought = "The user wants the files listed; ls is enough.";
  reply.content.push_back(AssistantContentBlock::reasoning(thought, std::nullopt, false));
  events.push_back(AssistantMessageEvent::reasoningDelta(0, thought, reply));
  events.push_back(AssistantMessageEvent::reasoningEnd(0, thought, reply));
  const std::string answer = "There are three files: a.txt, b.txt and notes.md.";
  reply.content.push_back(AssistantContentBlock::text(answer, std::nullopt));
  events.push_back(AssistantMessageEvent::textDelta(1, answer, reply));
  events.push_back(AssistantMessageEvent::textEnd(1, answer, reply));
  // Ends the reply normally, which is why this turn adds no status row to the count at the end of
  // the test.
  events.push_back(AssistantMessageEvent::done(agent::StopReason::stop, reply));
  return events;
}

// A reply whose text has begun and that goes on streaming until it is stopped.
std::vector<AssistantMessageEvent> endlessReply(const std::string& callId) {
  // The script stops after one text delta, with neither a text end nor a done event, so the turn
  // is still open when the test aborts it.
  auto reply = agent::testing::assistantReply({});
  reply.messageId = callId;
  std::vector<AssistantMessageEvent> events{AssistantMessageEvent::start(reply)};
  const std::string text = "Here is a long essay on the history of";
  reply.content.push_back(AssistantContentBlock::text(text, std::nullopt));
  events.push_back(AssistantMessageEvent::textDelta(0, text, reply));
  return events;
}

// The callbacks hold the harness by reference, so it has to outlive the returned source and the
// host built on it.
TranscriptSource sourceOf(agent::AgentHarness& harness) {
  return {
      .eventStream = [&harness](int64_t count) { return harness.eventStream(count); },
      .loadLatest = [&harness](const auto& branch,
                               int64_t count) { return harness.loadLatestDurables(branch, count); },
      .loadBefore = [&harness](const agent::AgentEventID& before,
                               int64_t count) { return harness.loadDurablesBefore(before, count); },
      .loadFromStart =
          [&harness](const std::optional<agent::AgentEventID>& after,
                     const agent::AgentEventID& branch, int64_t count) {
            // With no entry to continue after, reading starts at the branch's earliest entries.
            return after ? harness.loadDurablesAfter(*after, branch, count)
                         : harness.loadEarliestDurables(branch, count);
          },
      .retryLastUserTurn = [] {},
  };
}

// Runs one finished and one aborted turn through a real harness, writes a third turn's leftovers
// straight into the stores, then reopens the session and checks the order of the rows and the
// number of status lines.
TEST(ChatHostReloadedSession, ShowsReasoningAndTheEndsOfStoppedAndKilledTurns) {
  testing::ensureApplication<QApplication>();
  agent::harness_testing::HarnessFixture fixture;
  auto& harness = *fixture.open();
  // Attached before the first prompt, so it also sees the deltas of the first turn.
  agent::harness_testing::EventRecorder recorder(harness.eventStream(0));
  fixture.stream.add(reasonedReply("call-1"));
  (void)harness.prompt("What files are here?");
  fixture.stream.add(endlessReply("call-2"), true);
  harness.dispatch(agent::harness_testing::promptCommand("Write me an essay."),
                   agent::CommandDelivery::enqueue);
  // Both replies stream text, so waiting for the second delta lets the abort land in the middle of
  // the second reply instead of before it.
  recorder.waitFor(agent::AgentEvent::Case::contentDelta, 2);
  harness.abort();
  harness.waitForIdle();
  // Nothing below uses `harness` or `recorder` again; the session is reached through `reopened`.
  fixture.harness.reset();
  // The process dies while its third turn streams: its prompt is stored in both stores, and of
  // its reply the first block, which had ended.
  (void)fixture.managed.manager->appendMessage(agent::testing::userText("And a summary?"));
  (void)fixture.log->append(agent::AgentEvent::prompted(agent::Prompted{
                                agent::TurnID("T3"), "m3", {agent::AgentContent::text("And a summary?")}}),
                            std::nullopt);
  (void)fixture.log->append(
      agent::AgentEvent::contentCompleted(agent::ContentCompleted{
          agent::TurnID("T3"), agent::ContentBlockID("call-3.block.0"), agent::LLMCallID("call-3"),
          agent::AgentContent::text("In short: three files, one essay begun.")}),
      std::nullopt);

  // Reopened after the appends above, so the third turn is already stored when the session is read
  // back.
  auto& reopened = *fixture.reopen();
  // Declared before the host, which uses its executor, so it is destroyed after it.
  runtime::ManualMainQueue main;
  ChatHostView host(sourceOf(reopened), main.executor(),
                    ChatSessionController::Options{.renderWorker =
                                                       std::make_shared<ChatRenderWorker>()});
  host.resize(640, 720);
  host.show();
  const auto rowIDs = [&] {
    std::vector<std::string> ids;
    for (const auto& row : host.controller().listView().rows()) ids.emplace_back(row->id.raw());
    return ids;
  };
  // The row of a message's part: "msg-<message>-content-<part>".
  const auto partRow = [](const std::string& message, const std::string& part) {
    return "msg-" + message + "-content-" + part;
  };
  // Reads the rows afresh on each call, as the wait below polls it while frames land.
  const auto hasRow = [&](const std::string& id) {
    const auto ids = rowIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The killed turn is the newest, and its end line has the ID
  // "msg-assistant-T3-content-status-assistant-T3"; on a timeout the rows present are printed.
  ASSERT_TRUE(main.runUntil(
      [&] { return hasRow(partRow("assistant-T3", "status-assistant-T3")); }))
      << ::testing::PrintToString(rowIDs());
  const auto ids = rowIDs();
  // The reasoning stands before its answer, and the stopped and the killed turn each end with
  // their line.
  const auto position = [&](const std::string& part) {
    // Matches by the end of the ID, so the message part in front need not be known. With no match
    // the result is ids.size(), past every real row.
    return std::find_if(ids.begin(), ids.end(),
                        [&](const std::string& id) { return id.ends_with(part); }) -
           ids.begin();
  };
  EXPECT_LT(position("-content-call-1#call-1.block.0"), position("-content-call-1#call-1.block.1"));
  // Proves that the answer's row exists: if it were missing, its position would be ids.size() and
  // the comparison above would still pass.
  EXPECT_LT(position("-content-call-1#call-1.block.1"), static_cast<std::ptrdiff_t>(ids.size()));
  EXPECT_LT(position("-content-call-2#call-2.block.0"), position("-content-call-3#call-3.block.0"));
  // One line for the stopped turn and one for the killed turn; the finished turn must add none.
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                          [](const std::string& id) { return id.find("-content-status-") !=
                                                             std::string::npos; }),
            2);
  // Saves a picture when the variable names a folder; the checks do not depend on it.
  if (const char* folder = std::getenv("BRIVEL_LIST_SHOTS")) {
    QDir().mkpath(folder);
    host.grab().save(QDir(folder).filePath("reloaded-session.png"));
  }
}

}  // namespace
}  // namespace brivel::chat
