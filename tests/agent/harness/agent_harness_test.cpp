/*
 * Drives AgentHarness through its public calls and checks what each run leaves in the event
 * stream, the stored log and the session's messages. Each test scripts the model's replies into
 * the fixture before the turns that read them, opens the harness, then prompts or dispatches.
 * Tests that must act while a turn runs install a TurnGate, wait for the turn to arrive there,
 * act, and release it before waiting for idle. A recorder reads the stream on its own, so it has
 * to catch up before its events are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_extension.hpp"
#include "agent/harness/agent_extension_context.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/before_agent_start_hook_event.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/harness/should_stop_after_turn_hook_event.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/agent_event.hpp"

namespace brivel::agent {
namespace {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using EventCase = AgentEvent::Case;
using harness_testing::promptCommand;
using harness_testing::TurnGate;

TEST(AgentHarness, PromptRunsOneTurnIntoTreeLogAndStream) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("hello"));
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(10));

  harness->dispatch(promptCommand("hi"), CommandDelivery::enqueue);
  harness->waitForIdle();
  // Idleness is the harness's state, not the recorder's, so the test also waits until the last
  // expected event has been read.
  recorder.waitFor(EventCase::turnSettled);

  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"turnStarted", "prompted", "llmCallStarted", "contentDelta",
                                      "contentCompleted", "llmCallCompleted", "turnEnded",
                                      "turnSettled"}));
  const auto logged = fixture.loggedBranch();
  // The log keeps four of the eight streamed events: turnStarted, llmCallStarted, contentDelta and
  // turnSettled are seen on the stream alone.
  EXPECT_EQ(harness_testing::names(logged),
            (std::vector<std::string>{"prompted", "contentCompleted", "llmCallCompleted",
                                      "turnEnded"}));
  // Starts at 1 because each entry is compared with the one before it; together the checks prove a
  // single chain without side branches.
  for (std::size_t index = 1; index < logged.size(); ++index) {
    EXPECT_EQ(logged[index].parentId, logged[index - 1].id);
  }
  const auto branch = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 2U);
  EXPECT_NE(branch[0].getIf<MessageEntry>()->message.getIf<UserMessage>(), nullptr);
  EXPECT_NE(branch[1].getIf<MessageEntry>()->message.getIf<AssistantMessage>(), nullptr);
  EXPECT_TRUE(harness->operation().idle);
}

TEST(AgentHarness, PromptReturnsTheAnswerOrTheTurnsFailure) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("first"));
  // The second scripted reply starts normally and then ends in an error event, so the failure
  // reaches the harness mid-stream.
  auto failed = testing::assistantReply({}, StopReason::error);
  failed.errorMessage = "overloaded";
  fixture.stream.add({AssistantMessageEvent::start(testing::assistantReply({})),
                      AssistantMessageEvent::error(StopReason::error, failed)});
  fixture.stream.add(testing::textReplyEvents("third"));
  auto& harness = fixture.open();

  EXPECT_EQ(harness->prompt("one").content.size(), 1U);
  try {
    harness->prompt("two");
    // FAIL() records the failure and returns from the test; it throws no AgentError, so the catch
    // below cannot hide it.
    FAIL() << "the failed turn must throw";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::providerInvalid);
  }
  // The failed reply is not stored, and the queue goes on.
  EXPECT_NO_THROW(harness->prompt("three"));
  // Prompts "one" and "three" leave a user and an assistant message each, and "two" leaves its
  // user message alone: 2 + 1 + 2 = 5.
  EXPECT_EQ(harness->messages().size(), 5U);
}

TEST(AgentHarness, ImmediateInputsRunBeforeQueuedOnesLastFirst) {
  HarnessFixture fixture;
  for (int reply = 0; reply < 5; ++reply) fixture.stream.add(testing::textReplyEvents("ok"));
  auto& harness = fixture.open();
  TurnGate gate;
  gate.install(*harness);
  EventRecorder recorder(harness->eventStream(0));

  harness->dispatch(promptCommand("A"), CommandDelivery::enqueue);
  // A's turn must be held before the rest is sent; otherwise some of them could run before the
  // others were queued, and the order would depend on timing.
  gate.waitForArrival();
  harness->dispatch(promptCommand("B"), CommandDelivery::enqueue);
  harness->dispatch(promptCommand("C"), CommandDelivery::enqueue);
  // An interrupt goes to the front of the queue: B, C becomes X, B, C, and then Y, X, B, C. A has
  // already left the queue and stays first.
  harness->dispatch(promptCommand("X"), CommandDelivery::interrupt);
  harness->dispatch(promptCommand("Y"), CommandDelivery::interrupt);
  gate.release();
  harness->waitForIdle();
  recorder.catchUp(*harness);

  std::vector<std::string> order;
  for (const auto& item : recorder.items()) {
    if (const auto* prompted = item.event().getIf<Prompted>()) {
      order.push_back(*prompted->content.at(0).textIf());
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A", "Y", "X", "B", "C"}));
}

TEST(AgentHarness, NavigationWhileATurnRunsIsRefusedAndMovesNothing) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("one"));
  fixture.stream.add(testing::textReplyEvents("two"));
  auto& harness = fixture.open();
  harness->prompt("first");
  const auto before = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(before.size(), 2U);
  // Installed after the first prompt on purpose: prompt() blocks this thread, so a gate holding
  // that turn would have nobody to release it.
  TurnGate gate;
  gate.install(*harness);

  harness->dispatch(promptCommand("second"), CommandDelivery::enqueue);
  gate.waitForArrival();
  try {
    (void)harness->navigateTree(before[0].id(), {});
    FAIL() << "navigation must wait for an idle harness";
  } catch (const AgentError& error) {
    // The expected text is built by the same factory, so whatever internalError() adds to the
    // message is matched as well.
    EXPECT_STREQ(error.what(),
                 AgentError::internalError("navigateTree() requires idle harness").what());
  }
  // The held turn has not stored its prompt yet, so the leaf is still the first turn's reply; a
  // navigation that took effect would have moved it.
  EXPECT_EQ(harness->session()->getLeafId(), before[1].id());
  gate.release();
  harness->waitForIdle();
  // The running turn went on recording on the branch it started on.
  const auto after = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(after.size(), 4U);
  EXPECT_EQ(after[1].id(), before[1].id());
  // Two turns of four logged events each (prompted, contentCompleted, llmCallCompleted,
  // turnEnded); the refused navigation added none.
  EXPECT_EQ(harness_testing::names(fixture.loggedBranch()).size(), 8U);
}

// A passive message sent while a tool runs waits for the turn's end: stored at once it would
// stand between the tool call and its result, which no provider accepts.
TEST(AgentHarness, PassiveMessageDuringAToolTurnIsStoredAfterTheTurn) {
  HarnessFixture fixture;
  // Filled in after open(), since the tool must exist before the harness that receives it. Being
  // weak, it adds no owner to the harness.
  std::weak_ptr<AgentHarness> target;
  auto probe = std::make_shared<testing::FakeTool>(
      "probe", [&target](const std::string&, const JSONValue&, const AgentToolUpdateHandler&,
                         const std::shared_ptr<platform::CancellationSignal>&) {
        if (auto harness = target.lock()) {
          // Runs inside the turn, so this dispatch must return without waiting for the turn's end:
          // the turn cannot end before the tool returns.
          harness->dispatch(promptCommand("note"), CommandDelivery::passive);
        }
        return testing::textResult("probed");
      });
  fixture.configure = [probe](AgentHarnessOptions& options) { options.tools = {probe}; };
  // One turn uses both replies: the first calls the tool, the second answers once the result is
  // there.
  fixture.stream.add(testing::toolReplyEvents({testing::callBlock("c1", "probe")}));
  fixture.stream.add(testing::textReplyEvents("done"));
  auto& harness = fixture.open();
  target = harness;

  harness->prompt("go");
  const auto messages = harness->messages();
  std::vector<std::string> roles;
  for (const auto& message : messages) roles.emplace_back(toString(message.role()));
  EXPECT_EQ(roles,
            (std::vector<std::string>{"user", "assistant", "toolResult", "assistant", "user"}));
  const auto* note = messages.back().getIf<UserMessage>();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(harness_testing::firstText(note->content), "note");
  // Neither request of the turn saw the note.
  for (const auto& context : fixture.stream.contexts()) {
    for (const auto& message : context.messages) {
      if (const auto* user = message.getIf<UserMessage>()) {
        EXPECT_NE(harness_testing::firstText(user->content), "note");
      }
    }
  }
}

// A passive message that comes as the turn ends, while the harness refreshes its context, is
// stored before the harness counts as idle: left pending, it would wait for a turn that may
// never come.
TEST(AgentHarness, PassiveMessageAsTheTurnEndsIsStoredBeforeTheHarnessIsIdle) {
  HarnessFixture fixture;
  std::weak_ptr<AgentHarness> target;
  // Both flags are atomic because the callbacks that set them may run on another thread than the
  // test's.
  std::atomic<bool> hasTurnEnded{false};
  std::atomic<bool> isSent{false};
  fixture.configure = [&](AgentHarnessOptions& options) {
    options.systemPromptProvider = [&](const SystemPromptContext&) {
      // The order of the two tests matters: a call before the turn has ended stops at the first
      // and leaves isSent untouched. After that, exchange() returns the old value, so one call
      // alone sends the message, however often the provider is asked.
      if (hasTurnEnded && !isSent.exchange(true)) {
        if (auto harness = target.lock()) {
          harness->dispatch(promptCommand("late"), CommandDelivery::passive);
        }
      }
      return std::string();
    };
  };
  fixture.stream.add(testing::textReplyEvents("done"));
  auto& harness = fixture.open();
  target = harness;
  harness->on<ShouldStopAfterTurnHookEvent>(
      [&](const ShouldStopAfterTurnHookEvent&, const AgentHarnessContext&) {
        // The hook serves here just to mark the moment; the empty optional it returns gives no
        // decision about stopping.
        hasTurnEnded = true;
        return std::optional<bool>{};
      });

  harness->prompt("go");
  // prompt() may return while the harness is still finishing the turn, so the checks wait for idle
  // as well.
  harness->waitForIdle();
  // Without this the test could go on although the message was never sent at the moment it is
  // about.
  ASSERT_TRUE(isSent);
  EXPECT_FALSE(harness->operation().pendingMutations.hasAny());
  const auto messages = harness->messages();
  const auto* late = messages.back().getIf<UserMessage>();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(harness_testing::firstText(late->content), "late");
}

TEST(AgentHarness, AbortCancelsWaitingCallersAndDropsDispatchedInput) {
  HarnessFixture fixture;
  // One reply is enough, as "running" is the one prompt that gets a turn.
  fixture.stream.add(testing::textReplyEvents("ok"));
  auto& harness = fixture.open();
  TurnGate gate;
  gate.install(*harness);
  EventRecorder recorder(harness->eventStream(0));

  harness->dispatch(promptCommand("running"), CommandDelivery::enqueue);
  gate.waitForArrival();
  // prompt() blocks until its turn is answered or cancelled, so it needs a thread of its own.
  auto waiting = std::async(std::launch::async, [&] { return harness->prompt("waiting"); });
  // Queued before the first abort. The loop below aborts at least once, because the waiting prompt
  // cannot finish while the gate holds the turn ahead of it.
  harness->dispatch(promptCommand("dropped"), CommandDelivery::enqueue);
  // The waiting prompt is queued at some point after the async starts; each abort clears the
  // queue, and the loop ends once the waiting caller was cancelled by one of them.
  while (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) harness->abort();
  try {
    // get() rethrows on this thread what prompt() threw on the other one.
    waiting.get();
    FAIL() << "an aborted prompt must throw";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::cancelled);
  }
  gate.release();
  harness->waitForIdle();
  recorder.catchUp(*harness);
  const auto seen = recorder.names();
  // "running" alone was prompted; neither "waiting" nor "dropped" came back from the queue after
  // the gate opened.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "prompted"), 1);
  EXPECT_TRUE(harness->operation().idle);
}


// An extension that sets the tools from its own activation sees the harness as far as its
// construction has come: no tools registered yet, and the names construction settles on win.
class ToolsAtActivationExtension final : public AgentExtension {
 public:
  [[nodiscard]] std::vector<std::shared_ptr<const AgentTool>> tools() const override {
    return {testing::okTool("read"), testing::okTool("write")};
  }
  void activate(const AgentExtensionContext& context) override {
    // Read before and after the setting, so the test can tell what activation began with from what
    // the setting changed.
    activeAtActivation = context.getActiveTools();
    context.setActiveTools({"read"});
    activeAfterSetting = context.getActiveTools();
  }

  std::vector<std::string> activeAtActivation;
  std::vector<std::string> activeAfterSetting;
};

TEST(AgentHarness, ExtensionSettingToolsWhileActivatedSeesConstructionSoFar) {
  HarnessFixture fixture;
  auto extension = std::make_shared<ToolsAtActivationExtension>();
  fixture.configure = [&](AgentHarnessOptions& options) { options.extensions = {extension}; };
  auto& harness = fixture.open();

  EXPECT_TRUE(extension->activeAtActivation.empty());
  EXPECT_EQ(extension->activeAfterSetting, std::vector<std::string>{"read"});
  // The choice of "read" alone held during activate(), but construction ends with both of the
  // extension's tools active.
  EXPECT_EQ(harness->state().activeToolNames, (std::vector<std::string>{"read", "write"}));
  EXPECT_TRUE(harness->operation().idle);
}

}  // namespace
}  // namespace brivel::agent
