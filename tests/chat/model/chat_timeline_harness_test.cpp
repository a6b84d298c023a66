// The reducer over a real harness: a session on disk, its event log, and a local Messages
// server whose reply runs bash and then answers.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/stream_registry.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/provider/anthropic/messages_stream_reply.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "chat/model/chat_entry_builder.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::chat {
namespace {

using agent::anthropic_test::messagesReply;
using agent::anthropic_test::MessagesServer;
using timeline_testing::describe;

// Folds the live stream into the reducer until the turn has settled.
ChatTimelineReducer::TimelinePtr foldUntilSettled(
    platform::Channel<agent::AgentEventStreamItem>::Receiver& live,
    ChatTimelineReducer& reducer) {
  // Nothing cancels this signal, so each receive waits for an item or for the end of the stream.
  platform::CancellationSignal never;
  ChatTimelineReducer::TimelinePtr timeline;
  while (auto item = live.receive(never)) {
    // Leaves before the settling event reaches the reducer. Without this stop the loop would go on
    // waiting after the turn is over.
    if (item->event().which() == agent::AgentEvent::Case::turnSettled) break;
    if (const auto* entry = item->entryIf()) {
      // A durable entry may yield no new timeline. The last one is then kept, and the result stays
      // null if no item gave any.
      if (auto next = reducer.applyDurable(*entry)) timeline = std::move(next);
    } else {
      timeline = reducer.applyDelta(item->event());
    }
  }
  return timeline;
}

// Runs one turn through the real provider, HTTP client and tools against a local server, folds it
// as it arrives, and then folds the same turn again from what the session stored.
TEST(ChatTimelineHarness, ReplyThatRunsBashFoldsLiveAndFromStoredPagesAlike) {
  agent::harness_testing::HarnessFixture fixture;
  // The turn takes two requests: the first reply asks for bash, and the second answers once the
  // tool result has been sent back.
  MessagesServer server({messagesReply("Running it.", {"echo hi"}), messagesReply("It printed hi.")});
  auto auth = std::make_shared<agent::anthropic_test::FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-test"}});
  auto registry = std::make_shared<agent::StreamRegistry>();
  registry->registerProvider(std::make_shared<agent::AnthropicProvider>(
      auth, std::make_shared<platform::CurlHttpClient>()));
  // Has to be set before open(), so that the harness starts with the local server's model and the
  // real toolset. The lambda refers to locals of this test.
  fixture.configure = [&](agent::AgentHarnessOptions& options) {
    options.model = agent::anthropic_test::testModel(server.baseUrl());
    options.streamFn = registry->makeStreamFn();
    options.tools = agent::PosixToolset().makeTools();
  };
  auto& harness = *fixture.open();
  // The stream is opened before the prompt is dispatched, so the whole turn arrives on it. The
  // history that comes with it is put into the reducer first, as the ground on which live items
  // are folded.
  auto stream = harness.eventStream(50);
  ChatTimelineReducer reducer;
  reducer.replaceAll(stream.history, false);

  harness.dispatch(agent::harness_testing::promptCommand("run it"), agent::CommandDelivery::enqueue);
  const auto live = foldUntilSettled(stream.live, reducer);
  ASSERT_NE(live, nullptr);

  const auto entries = ChatEntryBuilder::build(*live, ChatCalendar::local());
  // The six rows are the divider, the prompt, the introduction, the tool, the answer and the tail.
  // This check is fatal because the lines below use fixed indexes.
  ASSERT_EQ(entries.size(), 6U) << ::testing::PrintToString(describe(*live));
  EXPECT_TRUE(entries[0].getIf<ChatEntry::DayDivider>());
  const auto* prompt = entries[1].getIf<ChatEntry::Text>();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->role, ChatRole::user);
  EXPECT_EQ(prompt->text, "run it");
  const auto* intro = entries[2].getIf<ChatEntry::Text>();
  ASSERT_TRUE(intro);
  EXPECT_EQ(intro->role, ChatRole::assistant);
  EXPECT_EQ(intro->text, "Running it.");
  EXPECT_FALSE(intro->isStreaming);
  const auto* tool = entries[3].getIf<ChatEntry::Tool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(entries[3].id().raw(), "tool-toolu_1");
  EXPECT_EQ(tool->activity.name, "bash");
  EXPECT_EQ(tool->activity.arguments, R"({"command":"echo hi"})");
  EXPECT_EQ(tool->activity.state, ChatToolState::succeeded());
  // Looks for the printed text within the result, since the result may hold more than the bare
  // output.
  EXPECT_NE(tool->activity.result.value_or("").view().find("hi"), std::string::npos);
  EXPECT_EQ(tool->messageID, intro->messageID);  // one message for the whole turn
  const auto* answer = entries[4].getIf<ChatEntry::Text>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "It printed hi.");
  EXPECT_EQ(entries[5].id().raw(), "bottom-tail");
  // Once the turn has ended no message may be left marked as streaming.
  EXPECT_EQ(live->streamingMessage, nullptr);

  // The stored history gives the same messages, read whole or in pages that split the turn.
  for (const int64_t pageSize : {1000, 3, 2}) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    // Pages of 3 or 2 entries cut through the turn, so its parts have to be joined across page
    // borders. A page of 1000 holds it whole and serves as the plain case.
    EXPECT_EQ(describe(*timeline_testing::foldedInPages(harness, pageSize)), describe(*live));
  }
}

}  // namespace
}  // namespace brivel::chat
