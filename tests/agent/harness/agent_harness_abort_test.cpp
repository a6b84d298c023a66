#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/provider/anthropic/messages_stream_reply.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "platform/http/curl_http_client.hpp"

// Aborts given as client commands while a turn talks to a local Messages server: the turn ends
// at once, however long the server or the tool would have gone on, and leaves the session,
// the event log and the stream as an aborted turn leaves them.
namespace brivel::agent {
namespace {

using anthropic_test::CannedReply;
using anthropic_test::messagesReply;
using anthropic_test::MessagesServer;
using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using harness_testing::promptCommand;
using EventCase = AgentEvent::Case;

// Both stalls below would hold the turn for minutes; an abort that works ends it in a small
// fraction of that even on a loaded machine under the sanitizers.
constexpr auto kPromptly = std::chrono::seconds(30);

void speakMessagesApi(HarnessFixture& fixture, const MessagesServer& server) {
  auto auth = std::make_shared<anthropic_test::FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-test"}});
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(
      std::make_shared<AnthropicProvider>(auth, std::make_shared<platform::CurlHttpClient>()));
  fixture.configure = [model = anthropic_test::testModel(server.baseUrl()),
                       streamFn = registry->makeStreamFn()](AgentHarnessOptions& options) {
    options.model = model;
    options.streamFn = streamFn;
    options.tools = PosixToolset().makeTools();
  };
}

// Dispatches an abort and waits until the harness has settled; how long that took.
std::chrono::steady_clock::duration abortAndSettle(AgentHarness& harness) {
  const auto start = std::chrono::steady_clock::now();
  harness.dispatch(AgentCommand::abort(), CommandDelivery::enqueue);
  harness.waitForIdle();
  return std::chrono::steady_clock::now() - start;
}

std::vector<TurnEndReason::Case> turnEndings(const EventRecorder& recorder) {
  std::vector<TurnEndReason::Case> endings;
  for (const auto& item : recorder.items()) {
    if (const auto* ended = item.event().getIf<TurnEnded>()) {
      endings.push_back(ended->reason.which());
    }
  }
  return endings;
}

void expectSettled(const AgentHarness& harness) {
  const auto operation = harness.operation();
  EXPECT_TRUE(operation.idle);
  EXPECT_FALSE(operation.liveOperationId);
  EXPECT_FALSE(operation.abortRequested);
  EXPECT_FALSE(operation.hardFailure);
}

std::string replyText(const AssistantMessage& reply) {
  for (const auto& block : reply.content) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) return text->text;
  }
  return {};
}

std::vector<const AgentMessage*> messagesOf(const std::vector<SessionEntry>& branch) {
  std::vector<const AgentMessage*> messages;
  for (const auto& entry : branch) {
    if (const auto* message = entry.getIf<MessageEntry>()) messages.push_back(&message->message);
  }
  return messages;
}

TEST(AgentHarnessAbort, AbortDuringAStreamingReplyEndsTheTurnAndKeepsItsTextOutOfTheHistory) {
  HarnessFixture fixture;
  // The reply's text arrives, then the server goes silent before the block or message ends.
  const auto whole = messagesReply("Half an ans").body;
  MessagesServer server({
      CannedReply{.body = whole.substr(0, whole.find("event: content_block_stop")),
                  .stallsAfterBody = true},
      messagesReply("Next answer."),
  });
  speakMessagesApi(fixture, server);
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));

  harness->dispatch(promptCommand("stream"), CommandDelivery::enqueue);
  recorder.waitFor(EventCase::contentDelta);
  EXPECT_LT(abortAndSettle(*harness), kPromptly);
  recorder.waitFor(EventCase::turnSettled);

  expectSettled(*harness);
  const auto seen = recorder.names();
  // The text read so far is completed once, ahead of the turn's end, for the transcript.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "contentCompleted"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "llmCallCompleted"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "llmCallFailed"), 0);
  EXPECT_EQ(turnEndings(recorder), std::vector<TurnEndReason::Case>{TurnEndReason::Case::aborted});
  EXPECT_EQ(seen.back(), "turnSettled");
  // The history keeps only the prompt; the half reply lives on in the event log alone, which
  // the model never reads.
  const auto branch = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 1U);
  EXPECT_NE(messagesOf(branch).at(0)->getIf<UserMessage>(), nullptr);
  const auto logged = fixture.loggedBranch();
  EXPECT_EQ(harness_testing::names(logged),
            (std::vector<std::string>{"prompted", "contentCompleted", "turnEnded"}));
  EXPECT_EQ(logged.at(1).event.getIf<ContentCompleted>()->content,
            AgentContent::text("Half an ans"));

  // The next prompt runs, on a history without the half reply.
  EXPECT_EQ(replyText(harness->prompt("again")), "Next answer.");
  const auto lastRequest = server.received().back().body;
  EXPECT_EQ(lastRequest.find("Half an ans"), std::string::npos);
  EXPECT_NE(lastRequest.find("stream"), std::string::npos);
  EXPECT_EQ(harness->session()->getBranch(std::nullopt).size(), 3U);
}

TEST(AgentHarnessAbort, AbortDuringARunningToolStopsItAndKeepsItsResult) {
  HarnessFixture fixture;
  MessagesServer server({
      messagesReply("Sleeping.", {"echo started; sleep 120"}),
      messagesReply("Next answer."),
  });
  speakMessagesApi(fixture, server);
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));

  harness->dispatch(promptCommand("sleep"), CommandDelivery::enqueue);
  // The command's first output: the shell is running it.
  recorder.waitFor(EventCase::toolCallExecutionUpdated);
  EXPECT_LT(abortAndSettle(*harness), kPromptly);
  recorder.waitFor(EventCase::turnSettled);

  expectSettled(*harness);
  EXPECT_EQ(turnEndings(recorder), std::vector<TurnEndReason::Case>{TurnEndReason::Case::aborted});
  EXPECT_EQ(server.received().size(), 1U);
  // The reply that asked for the call and the call's result stay together in the tree, so
  // the next request carries a complete call.
  const auto branch = harness->session()->getBranch(std::nullopt);
  const auto messages = messagesOf(branch);
  ASSERT_EQ(messages.size(), 3U);
  EXPECT_EQ(messages[1]->getIf<AssistantMessage>()->stopReason, StopReason::toolUse);
  const auto* result = messages[2]->getIf<ToolResultMessage>();
  ASSERT_NE(result, nullptr);
  EXPECT_NE(harness_testing::firstText(result->content).find("started"), std::string::npos);
  ASSERT_TRUE(result->details);
  const auto& details = *result->details->getIf<JSONValue::Object>();
  EXPECT_EQ(details.at("cancelled"), JSONValue(true));
  EXPECT_EQ(harness_testing::names(fixture.loggedBranch()),
            (std::vector<std::string>{"prompted", "contentCompleted", "toolCallCompleted",
                                      "llmCallCompleted", "toolCallExecutionCompleted",
                                      "turnEnded"}));

  EXPECT_EQ(replyText(harness->prompt("again")), "Next answer.");
  EXPECT_NE(server.received().back().body.find("started"), std::string::npos);
}

}  // namespace
}  // namespace brivel::agent
