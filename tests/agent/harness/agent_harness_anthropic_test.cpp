/*
 * Runs one long session against a local Messages server, with the real HTTP client and real shell
 * tools, so that commands, tool calls, streaming and session storage are exercised together.
 * Prompts go in through the harness, and the results are checked in four places: the event stream,
 * the session's branch, the fixture's log and the request bodies the server received. The stages
 * share one session and one list of canned replies, so their order matters: each stage uses up the
 * next replies and builds on the entries left by those before it.
 */
#include <gtest/gtest.h>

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
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using anthropic_test::CannedReply;
using anthropic_test::messagesReply;
using anthropic_test::MessagesServer;
using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using harness_testing::promptCommand;
using EventCase = AgentEvent::Case;

// Covers only the branch the session is on, in order; prompts left behind by a retry or a
// navigation are missing. Assistant messages and tool results are skipped.
std::vector<std::string> userTexts(AgentHarness& harness) {
  std::vector<std::string> texts;
  for (const auto& message : harness.messages()) {
    if (const auto* user = message.getIf<UserMessage>()) {
      texts.push_back(harness_testing::firstText(user->content));
    }
  }
  return texts;
}

TEST(AgentHarnessAnthropic, CommandsDriveASessionThroughTheMessagesApi) {
  HarnessFixture fixture;
  // The test never creates this file, so the shell loop that polls for it cannot finish by itself
  // and its turn is still open when the interrupt comes.
  const auto gate = fixture.scratch.path() / "go";
  // One reply per model request: "run two" takes two, the second after its tool results, and
  // "wait" takes one because it is aborted before it can send results. "steer", "follow", the
  // retry and "again" take one each, seven in all.
  MessagesServer server({
      messagesReply("Running both.", {"echo one", "echo two"}),
      messagesReply("Both ran."),
      messagesReply("Waiting.", {"while [ ! -f '" + gate.string() + "' ]; do sleep 0.02; done"}),
      messagesReply("Steered."),
      messagesReply("Followed up."),
      messagesReply("Retried."),
      messagesReply("Reopened."),
  });
  auto auth = std::make_shared<anthropic_test::FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-test"}});
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(
      std::make_shared<AnthropicProvider>(auth, std::make_shared<platform::CurlHttpClient>()));
  fixture.configure = [&](AgentHarnessOptions& options) {
    options.model = anthropic_test::testModel(server.baseUrl());
    options.streamFn = registry->makeStreamFn();
    options.tools = PosixToolset().makeTools();
  };
  auto* harness = fixture.open().get();
  // Held by pointer so that it can be dropped before the session is reopened.
  auto recorder = std::make_unique<EventRecorder>(harness->eventStream(0));

  // A prompt whose answer runs a parallel batch of two tool calls.
  harness->dispatch(promptCommand("run two"), CommandDelivery::enqueue);
  harness->waitForIdle();
  recorder->waitFor(EventCase::turnSettled);
  auto seen = recorder->names();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "toolCallExecutionCompleted"), 2);
  EXPECT_EQ(seen.front(), "turnStarted");
  EXPECT_EQ(seen.back(), "turnSettled");
  auto branch = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 5U);  // prompt, tool calls, two results, answer
  EXPECT_EQ(harness_testing::names(fixture.loggedBranch()).back(), "turnEnded");
  // Index 1 is the request that carries the tool results. Its three messages are the prompt, the
  // assistant's tool calls and one message holding both results, although the branch stores the
  // results as two entries.
  const auto secondRequest = platform::parseJson(server.received().at(1).body).at("messages");
  ASSERT_EQ(secondRequest.size(), 3U);
  EXPECT_EQ(secondRequest[2].at("content").size(), 2U);

  // An interrupting prompt while a tool runs ends that turn and runs next.
  recorder->clear();
  harness->dispatch(promptCommand("wait"), CommandDelivery::enqueue);
  // Waiting for toolCallExecutionCompleted would hang here, as the command is still looping.
  recorder->waitFor(EventCase::toolCallCompleted);
  harness->dispatch(promptCommand("steer"), CommandDelivery::interrupt);
  harness->waitForIdle();
  // Two, counted since the clear: one for the aborted turn and one for "steer".
  recorder->waitFor(EventCase::turnSettled, 2);
  std::vector<TurnEndReason::Case> endings;
  for (const auto& item : recorder->items()) {
    if (const auto* ended = item.event().getIf<TurnEnded>())
      endings.push_back(ended->reason.which());
  }
  EXPECT_EQ(endings, (std::vector<TurnEndReason::Case>{TurnEndReason::Case::aborted,
                                                       TurnEndReason::Case::completed}));
  EXPECT_EQ(userTexts(*harness), (std::vector<std::string>{"run two", "wait", "steer"}));

  // A follow-up, then a retry of it on a new branch.
  harness->dispatch(promptCommand("follow"), CommandDelivery::enqueue);
  harness->waitForIdle();
  // Events reach the stream after the harness is idle: let the follow-up's end arrive before
  // the retry's events are looked at.
  recorder->waitFor(EventCase::turnSettled, 3);
  const auto beforeRetry = harness->session()->getBranch(std::nullopt);
  // A turn without tools ends in prompt, answer, so the prompt is second from the end.
  const auto followEntry = beforeRetry.at(beforeRetry.size() - 2);
  recorder->clear();
  harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
  harness->waitForIdle();
  recorder->waitFor(EventCase::turnSettled);
  EXPECT_EQ(recorder->names().front(), "branchChanged");
  const auto retried = harness->session()->getBranch(std::nullopt);
  const auto& retriedEntry = retried.at(retried.size() - 2);
  // Same parent but a new id: the retried prompt is a sibling of the old one, not its child.
  EXPECT_EQ(retriedEntry.parentId(), followEntry.parentId());
  EXPECT_NE(retriedEntry.id(), followEntry.id());
  EXPECT_EQ(userTexts(*harness), (std::vector<std::string>{"run two", "wait", "steer", "follow"}));
  const auto retriedLog = fixture.loggedBranch();
  // Four prompts: the aborted "wait" still counts, while the abandoned "follow" lies on the other
  // branch.
  EXPECT_EQ(std::count_if(retriedLog.begin(), retriedLog.end(),
                          [](const auto& entry) { return entry.event.template getIf<Prompted>(); }),
            4);

  // Back to the first prompt: its text comes back and the session restarts before it.
  const auto firstPrompt = branch.front();
  const auto navigated = harness->navigateTree(firstPrompt.id(), {});
  EXPECT_EQ(navigated.editorText, "run two");
  // The first prompt has no parent, so going before it leaves no leaf at all.
  EXPECT_FALSE(harness->session()->getLeafId());
  EXPECT_TRUE(fixture.loggedBranch().empty());
  // And on to the first answer.
  harness->navigateTree(branch.back().id(), {});
  EXPECT_EQ(harness->messages().size(), 5U);
  // The answer's turn end comes along, so the next prompt follows a finished turn.
  EXPECT_EQ(harness_testing::names(fixture.loggedBranch()).back(), "turnEnded");

  // Reopened, the session's next prompt carries that branch's history.
  recorder.reset();
  // The earlier raw pointer belongs to the harness that the reopen replaces, so it must be fetched
  // again.
  harness = fixture.reopen().get();
  harness->prompt("again");
  const auto lastRequest = platform::parseJson(server.received().back().body).at("messages");
  // Prompt, tool calls, both results in one message, answer, and "again".
  EXPECT_EQ(lastRequest.size(), 5U);
  EXPECT_EQ(userTexts(*harness), (std::vector<std::string>{"run two", "again"}));
}

}  // namespace
}  // namespace brivel::agent
