/*
 * Drives AgentCore through whole runs against scripted model replies and checks the events, the
 * resulting state and the errors thrown. A run blocks the thread that calls prompt or continueRun
 * until it is over, so most checks simply follow the call. Whatever has to happen in the middle of
 * a run is done from a subscribed listener or from a second thread. Replies must be scripted
 * before the run that uses them, because each model call takes the next one.
 */
#include "agent/loop/agent_core.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "agent/loop/agent_loop_test_support.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::agent {
namespace {

using testing::assistantReply;
using testing::callBlock;
using testing::EventLog;
using testing::ScriptedStream;
using testing::textReplyEvents;
using testing::toolReplyEvents;
using testing::userText;

std::vector<std::string> roles(const std::vector<AgentMessage>& messages) {
  std::vector<std::string> result;
  for (const auto& message : messages) result.emplace_back(toString(message.role()));
  return result;
}

// Messages of other roles are skipped, so the result shows which prompts and steered messages
// entered the conversation, and in what order.
std::vector<std::string> userTexts(const std::vector<AgentMessage>& messages) {
  std::vector<std::string> result;
  for (const auto& message : messages) {
    if (const auto* user = message.getIf<UserMessage>()) result.push_back(testing::firstText(user->content));
  }
  return result;
}

// The pointer refers into the vector passed in, so callers that read the failure first keep
// log.events() in a local. Passing a temporary is fine just for a comparison with null.
const AgentRunFailure* failureOf(const std::vector<AgentLoopEvent>& events) {
  for (const auto& event : events) {
    if (const auto* failed = event.getIf<AgentLoopEvent::RunFailed>()) return &failed->failure;
  }
  return nullptr;
}

// While alive, every new thread of the process asks for a stack no system can give, so
// starting a thread fails as it does when the system is out of threads or memory.
class RefusedThreadStarts {
 public:
  // The current defaults are saved before they are replaced, so that the destructor can put them
  // back.
  RefusedThreadStarts() {
    ::pthread_getattr_default_np(&saved_);
    // The stack size asked for is 2^62 bytes, about 4.6 quintillion, which cannot be mapped. The
    // defaults take a copy of these attributes, so this object can be destroyed straight away.
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ::pthread_attr_setstacksize(&huge, std::size_t{1} << 62);
    ::pthread_setattr_default_np(&huge);
    ::pthread_attr_destroy(&huge);
  }
  // The setting is process-wide, so it has to be restored before any later code starts a thread.
  // The saved copy is released after that.
  ~RefusedThreadStarts() {
    ::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }
  // A copy would restore and destroy the same saved attributes a second time.
  RefusedThreadStarts(const RefusedThreadStarts&) = delete;
  RefusedThreadStarts& operator=(const RefusedThreadStarts&) = delete;

 private:
  pthread_attr_t saved_;
};

// Gives each test a fresh core with one tool named ok, a script for its model and a log of its
// events. The log is subscribed in the constructor, and listeners are called in subscription
// order, so an event is already recorded when a listener added by a test sees it.
class AgentCoreTest : public ::testing::Test {
 protected:
  AgentCoreTest() {
    core.subscribe([this](const AgentLoopEvent& event, const auto&) { log.add(event); });
  }

  // Runs a prompt that is expected to fail and hands back its AgentError. If the prompt returns
  // normally, the test is marked as failed and a placeholder error is returned so the caller can
  // go on. Exceptions of other types pass through.
  AgentError promptFailure(const std::string& text = "hi") {
    try {
      core.prompt(text, {});
    } catch (const AgentError& error) {
      return error;
    }
    ADD_FAILURE() << "prompt did not fail";
    return AgentError::internalError("none");
  }

  // The script and the log come before the core on purpose: members are built in this order and
  // destroyed in reverse. The core's stream function and first listener point at them, so both
  // have to outlive it.
  ScriptedStream script;
  EventLog log;
  AgentCore core{AgentState{"", Model{}, ReasoningLevel::off, {testing::okTool("ok")}},
                 std::nullopt,
                 ToolExecutionMode::parallel,
                 QueueMode::oneAtATime,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 script.fn(),
                 defaultConvertToLlm};
};

TEST_F(AgentCoreTest, RunWhoseThreadCannotStartLeavesTheCoreIdleAndUsable) {
  script.add(textReplyEvents("answer"));
  {
    // Kept in its own scope so that thread creation works again before the second prompt, which
    // needs a thread too.
    const RefusedThreadStarts refusal;
    EXPECT_THROW(core.prompt("refused", {}), std::system_error);
  }
  EXPECT_FALSE(core.state().isStreaming);
  EXPECT_EQ(core.currentSignal(), nullptr);
  // This would block for good if the failed start had left a run marked as active.
  core.waitForIdle();

  core.prompt("accepted", {});
  // The refused text must be absent as well, so a prompt whose run never started leaves no trace
  // in the conversation. The one scripted reply is also still there for the accepted prompt.
  EXPECT_EQ(userTexts(core.state().messages), (std::vector<std::string>{"accepted"}));
}

TEST_F(AgentCoreTest, CompletedRunLeavesEveryMessageInStateAndTheCoreIdle) {
  // Both flags are and-ed over the events of the run, so a single bad delivery turns them false
  // for good.
  bool wasAppendedBeforeListener = true;
  bool wasStreaming = true;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    const auto state = core.state();
    wasStreaming = wasStreaming && state.isStreaming;
    if (const auto* end = event.getIf<AgentLoopEvent::MessageEnd>()) {
      // The core has to update its state before it calls listeners: at messageEnd the finished
      // message must already be the last one in the conversation.
      wasAppendedBeforeListener = wasAppendedBeforeListener &&
                                  state.messages.back().messageId() == end->message.messageId();
    }
  });
  // Two replies are needed because the tool result leads to a second model call. That gives the
  // four messages checked below: prompt, tool call, tool result and final answer.
  script.add(toolReplyEvents({callBlock("c1", "ok")}));
  script.add(textReplyEvents("done"));
  core.prompt({userText("hi")});

  const auto state = core.state();
  EXPECT_EQ(roles(state.messages), (std::vector<std::string>{"user", "assistant", "toolResult", "assistant"}));
  EXPECT_FALSE(state.isStreaming);
  EXPECT_FALSE(state.streamingMessage.has_value());
  EXPECT_TRUE(state.pendingToolCalls.empty());
  EXPECT_FALSE(state.errorMessage.has_value());
  EXPECT_EQ(core.currentSignal(), nullptr);
  EXPECT_TRUE(wasAppendedBeforeListener);
  EXPECT_TRUE(wasStreaming);
}

TEST_F(AgentCoreTest, RunConfigurationComesFromTheCore) {
  core.setSessionId("session-1");
  core.setTransport(Transport::sse);
  core.setSystemPrompt("be brief");
  script.add(textReplyEvents("a"));
  core.prompt("hi", {});
  // Changed between two runs, the level must show in the second request and leave the first one
  // without any.
  core.setReasoningLevel(ReasoningLevel::high);
  script.add(textReplyEvents("b"));
  core.prompt("again", {});
  const auto options = script.options();
  EXPECT_EQ(options[0].sessionId, "session-1");
  EXPECT_EQ(options[0].transport, Transport::sse);
  EXPECT_EQ(options[0].reasoning, std::nullopt);  // off sends nothing
  EXPECT_EQ(options[1].reasoning, ReasoningLevel::high);
  // The second request carries the history: the first prompt, its reply and the new prompt.
  EXPECT_EQ(script.contexts()[1].messages.size(), 3u);
  EXPECT_EQ(script.contexts()[0].systemPrompt, "be brief");
}

TEST_F(AgentCoreTest, ListenersAreCalledInSubscriptionOrderAndTokensNeverRepeat) {
  // The fixture's core already has a subscriber, so a new core is used to see the ids start at 1.
  AgentCore other{AgentState{}, std::nullopt, ToolExecutionMode::parallel, QueueMode::oneAtATime,
                  std::nullopt, std::nullopt, std::nullopt, script.fn(), defaultConvertToLlm};
  std::vector<std::string> calls;
  const auto first = other.subscribe([&](const auto&, const auto&) { calls.push_back("a"); });
  const auto second = other.subscribe([&](const auto&, const auto&) { calls.push_back("b"); });
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(second.id, 2u);
  other.unsubscribe(first);
  // Removing a token twice, or one that was never handed out, must change nothing.
  other.unsubscribe(first);
  other.unsubscribe(SubscriptionToken{99});
  // The id is 3 although 1 is free again, so an old token cannot remove a newer listener.
  EXPECT_EQ(other.subscribe([&](const auto&, const auto&) { calls.push_back("c"); }).id, 3u);
  script.add(textReplyEvents("x"));
  other.prompt("hi", {});
  ASSERT_GE(calls.size(), 2u);
  // The first event delivered accounts for both entries: b, then c, with the removed a absent.
  EXPECT_EQ(calls[0], "b");
  EXPECT_EQ(calls[1], "c");
}

TEST_F(AgentCoreTest, OperationsThatStartARunAreRefusedWhileOneIsActive) {
  std::vector<std::string> refusals;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    // Two operations tried at two events give the four refusals expected below. The agentEnd pair
    // shows that the run still counts as active while its closing event is being delivered.
    if (event.kind() != AgentLoopEvent::Kind::agentStart && event.kind() != AgentLoopEvent::Kind::agentEnd) return;
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { core.prompt("again", {}); }, [&] { core.continueRun(); }}) {
      try {
        operation();
      } catch (const AgentError& error) {
        // Caught inside the listener, so that the refusal does not reach the run that is
        // delivering the event.
        refusals.push_back(error.displayMessage());
      }
    }
  });
  script.add(textReplyEvents("x"));
  core.prompt("hi", {});
  EXPECT_EQ(refusals,
            (std::vector<std::string>{
                "Internal error: Agent is already processing a prompt. Use steer() or followUp() to "
                "queue messages, or wait for completion.",
                "Internal error: Agent is already processing. Wait for completion before continuing.",
                "Internal error: Agent is already processing a prompt. Use steer() or followUp() to "
                "queue messages, or wait for completion.",
                "Internal error: Agent is already processing. Wait for completion before continuing."}));
  // The first prompt and its reply are all there is; the refused prompts added nothing.
  EXPECT_EQ(core.state().messages.size(), 2u);
}

TEST_F(AgentCoreTest, ContinueRunAfterAnAssistantMessageTakesItsPromptsFromTheQueue) {
  // Returns the message of the refusal, or a marker text if continueRun went through, so that an
  // unexpected success shows up in the comparison.
  const auto refusal = [&] {
    try {
      core.continueRun();
    } catch (const AgentError& error) {
      return error.displayMessage();
    }
    return std::string("not refused");
  };
  EXPECT_EQ(refusal(), "Internal error: No messages to continue from");
  // With an assistant message last, continueRun needs a queued message to use as the prompt. The
  // queue is empty here, so it has to refuse.
  core.setMessages({userText("q"), AgentMessage::assistant(assistantReply({}))});
  EXPECT_EQ(refusal(), "Internal error: Cannot continue from message role: assistant");
  // A refusal comes before the run starts, so no event may have been sent.
  EXPECT_TRUE(log.events().empty());

  // One at a time: the oldest is the prompt, the other comes in at the poll after turn one.
  core.steer(userText("s1"));
  core.steer(userText("s2"));
  script.add(textReplyEvents("r1"));
  script.add(textReplyEvents("r2"));
  core.continueRun();
  EXPECT_EQ(userTexts(core.state().messages), (std::vector<std::string>{"q", "s1", "s2"}));
  // Two model calls for two steered messages: s1 opened the first turn and s2 the second.
  EXPECT_EQ(script.contexts().size(), 2u);
  EXPECT_FALSE(core.hasQueuedMessages());

  // All at once: both are the prompts of a single turn.
  core.setSteeringMode(QueueMode::all);
  core.steer(userText("s3"));
  core.steer(userText("s4"));
  script.add(textReplyEvents("r3"));
  core.continueRun();
  // The count covers the whole test. It grows from 2 to 3, so s3 and s4 shared a single model
  // call.
  EXPECT_EQ(script.contexts().size(), 3u);
  EXPECT_EQ(userTexts(core.state().messages), (std::vector<std::string>{"q", "s1", "s2", "s3", "s4"}));

  // After a tool result the conversation goes on and the queue is polled before the model.
  core.setMessages({userText("q"), AgentMessage::toolResult(ToolResultMessage{})});
  core.steer(userText("s5"));
  script.add(textReplyEvents("r4"));
  core.continueRun();
  // The steered message stands between the tool result and the reply, which proves it was taken
  // from the queue before the model was asked.
  EXPECT_EQ(roles(core.state().messages), (std::vector<std::string>{"user", "toolResult", "user", "assistant"}));
}

TEST_F(AgentCoreTest, FailedRunsAreReportedOnceWithTheirError) {
  // Each exception is thrown by the stream function itself. An AgentError comes out unchanged,
  // another std::exception becomes an internal error with its what() text, and a CancellationError
  // becomes the cancelled error.
  const struct {
    const char* name;
    std::exception_ptr thrown;
    AgentError expected;
  } cases[] = {
      {"engine error", std::make_exception_ptr(AgentError::providerInvalid("no route")),
       AgentError::providerInvalid("no route")},
      {"foreign error", std::make_exception_ptr(std::runtime_error("weird")),
       AgentError::internalError("weird")},
      {"cancellation", std::make_exception_ptr(platform::CancellationError()), AgentError::cancelled()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's log keeps growing over the cases, so each case counts its events in a log of
    // its own.
    EventLog caseLog;
    const auto token = core.subscribe([&](const auto& event, const auto&) { caseLog.add(event); });
    core.setStreamFn([&c](const Model&, const Context&, const StreamOptions&) -> AssistantMessageStream {
      std::rethrow_exception(c.thrown);
    });
    EXPECT_EQ(promptFailure(), c.expected);
    const auto labels = caseLog.labels();
    EXPECT_EQ(labels.back(), "runFailed");
    // A failed run closes with runFailed in place of agentEnd, not with both.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "agentEnd"), 0);
    const auto events = caseLog.events();
    const auto* failure = failureOf(events);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error, c.expected);
    // The stream function threw before there was a stream, so there is no partial reply to report.
    EXPECT_FALSE(failure->partialAssistant.has_value());
    const auto state = core.state();
    EXPECT_EQ(state.errorMessage, c.expected.displayMessage());
    EXPECT_FALSE(state.isStreaming);
    // The listener refers to caseLog, which is gone at the end of this iteration, so it has to be
    // removed before the next run.
    core.unsubscribe(token);
  }
}

TEST_F(AgentCoreTest, AbortWhileTheModelStreamsKeepsThePartialOutOfTheConversation) {
  // The reply stays open after its delta, so the run cannot finish by itself and has to be ended
  // by the abort.
  script.add({AssistantMessageEvent::start(assistantReply({})),
              AssistantMessageEvent::textDelta(
                  0, "par", assistantReply({AssistantContentBlock::text("par", std::nullopt)}))},
             /*isKeptOpen=*/true);
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    if (const auto* update = event.getIf<AgentLoopEvent::MessageUpdate>();
        update && update->assistantMessageEvent.kind() == AssistantMessageEvent::Kind::textDelta) {
      // Called from within a delivery, on a run that is still streaming. The second call checks
      // that repeating an abort does no harm.
      core.abort();
      core.abort();
    }
  });
  EXPECT_EQ(promptFailure(), AgentError::cancelled());
  const auto events = log.events();
  const auto* failure = failureOf(events);
  ASSERT_NE(failure, nullptr);
  ASSERT_TRUE(failure->partialAssistant.has_value());
  // The text streamed so far is handed over with the failure. The conversation checked below holds
  // just the prompt.
  EXPECT_EQ(std::get<AssistantContentBlock::Text>(failure->partialAssistant->content[0].storage()).text, "par");
  const auto state = core.state();
  EXPECT_EQ(roles(state.messages), std::vector<std::string>{"user"});
  EXPECT_EQ(state.errorMessage, "Cancelled");
  EXPECT_FALSE(state.isStreaming);
  EXPECT_FALSE(state.streamingMessage.has_value());
}

TEST_F(AgentCoreTest, AbortWhileAToolRunsEndsTheRunAfterTheBatch) {
  core.setTools({testing::makeTool("slow", [](const std::string&, const JSONValue&, const auto&,
                                              const std::shared_ptr<platform::CancellationSignal>& signal) {
    // Throws once the signal fires, so the result below is not returned.
    testing::blockUntilCancelled(*signal);
    return testing::textResult("unreachable");
  })});
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    if (event.kind() == AgentLoopEvent::Kind::toolExecutionStart) {
      // The call must already be listed as pending when its start is announced.
      EXPECT_EQ(core.state().pendingToolCalls.count("c1"), 1u);
      core.abort();
    }
  });
  script.add(toolReplyEvents({callBlock("c1", "slow")}));
  EXPECT_EQ(promptFailure(), AgentError::cancelled());
  const auto labels = log.labels();
  EXPECT_EQ(labels.back(), "runFailed");
  // The exclamation mark is how label() shows an error result. An aborted tool still gets its end
  // event, so listeners can pair each start with an end.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "toolEnd:c1!"), labels.end());
  const auto state = core.state();
  EXPECT_TRUE(state.pendingToolCalls.empty());
  EXPECT_FALSE(state.isStreaming);
  const auto events = log.events();
  // The model's reply was complete before the tool ran, so nothing partial is left to report.
  EXPECT_FALSE(failureOf(events)->partialAssistant.has_value());
  EXPECT_EQ(core.currentSignal(), nullptr);
}

// An error that the model reports in its reply ends the run normally: prompt does not throw and no
// runFailed is sent. The text is found in the state's errorMessage instead.
TEST_F(AgentCoreTest, FailedReplyIsNoRunFailureButSetsTheErrorUntilTheNextRun) {
  auto failed = assistantReply({}, StopReason::error);
  failed.errorMessage = "overloaded";
  script.add({AssistantMessageEvent::error(StopReason::error, failed)});
  core.prompt("hi", {});
  EXPECT_EQ(core.state().errorMessage, "overloaded");
  EXPECT_EQ(failureOf(log.events()), nullptr);

  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    if (event.kind() == AgentLoopEvent::Kind::agentStart) {
      // The old error has to be gone by the time the next run announces itself, not merely once it
      // has succeeded.
      EXPECT_FALSE(core.state().errorMessage.has_value());
    }
  });
  script.add(textReplyEvents("fine"));
  core.prompt("again", {});
  EXPECT_FALSE(core.state().errorMessage.has_value());
}

TEST_F(AgentCoreTest, PromptWithImagesPutsTheTextFirst) {
  script.add(textReplyEvents("a"));
  script.add(textReplyEvents("b"));
  // An empty text without images must still produce one empty text block rather than a message
  // without content.
  core.prompt("", {});
  core.prompt("look", {ContentBlock::image("image/png", "AA=="), ContentBlock::image("image/jpeg", "BB==")});
  const auto messages = core.state().messages;
  EXPECT_EQ(messages[0].getIf<UserMessage>()->content,
            std::vector<ContentBlock>{ContentBlock::text("")});
  // Index 2 is the second prompt, since index 1 holds the reply to the first. Its text comes
  // before the two images, which keep their order.
  const auto& content = messages[2].getIf<UserMessage>()->content;
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[0], ContentBlock::text("look"));
  EXPECT_EQ(content[2], ContentBlock::image("image/jpeg", "BB=="));
}

TEST_F(AgentCoreTest, ResetClearsTheConversationAndKeepsTheConfiguration) {
  core.setSystemPrompt("sys");
  script.add(textReplyEvents("a"));
  core.prompt("hi", {});
  // No run is active, so the message waits in the queue and gives reset something to drop.
  core.steer(userText("queued"));
  core.reset();
  const auto state = core.state();
  EXPECT_TRUE(state.messages.empty());
  EXPECT_EQ(state.systemPrompt, "sys");
  EXPECT_EQ(state.tools.size(), 1u);
  EXPECT_FALSE(core.hasQueuedMessages());
  core.abort();        // idle: nothing happens
  core.waitForIdle();  // idle: returns at once
  EXPECT_EQ(core.currentSignal(), nullptr);
}

// Listeners read the state and steer from the threads of a parallel batch while another
// thread reads the state; the steered message reaches the next turn.
TEST(AgentCoreThreads, ListenersReadStateAndSteerDuringAParallelBatch) {
  ScriptedStream script;
  std::vector<std::shared_ptr<const AgentTool>> tools;
  std::vector<AgentToolCallBlock> calls;
  // Six tools with 30 updates each, numbered 0 to 29, give the core up to 180 updates to deliver
  // from parallel threads.
  for (int index = 0; index < 6; ++index) {
    const auto name = "t" + std::to_string(index);
    tools.push_back(testing::makeTool(name, [](const std::string&, const JSONValue&,
                                               const AgentToolUpdateHandler& onUpdate, const auto&) {
      for (int update = 0; update < 30; ++update) onUpdate(AgentToolUpdate::progress(update, 30));
      return testing::textResult("ok");
    }));
    calls.push_back(callBlock("c" + std::to_string(index), name));
  }
  script.add(toolReplyEvents(calls));
  script.add(textReplyEvents("steered reply"));
  AgentCore core{AgentState{"", Model{}, ReasoningLevel::off, tools}, std::nullopt,
                 ToolExecutionMode::parallel, QueueMode::oneAtATime, std::nullopt, std::nullopt,
                 std::nullopt, script.fn(), defaultConvertToLlm};
  // Deliveries are serialised by the core, so the listener's own records need no lock.
  std::map<std::string, int64_t> lastProgress;
  // Six tool ends arrive, but exchange lets just the first one steer, so a single message is
  // queued.
  std::atomic<bool> hasSteered = false;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    (void)core.state();
    if (const auto* update = event.getIf<AgentLoopEvent::ToolExecutionUpdate>()) {
      // Each update overwrites the one before, so what remains is the last progress delivered for
      // that call.
      lastProgress[update->toolCallId] =
          update->update.getIf<AgentToolUpdate::Progress>()->completed;
    }
    if (event.kind() == AgentLoopEvent::Kind::toolExecutionEnd && !hasSteered.exchange(true)) {
      core.steer(userText("mid-batch"));
    }
  });
  // Declared before the reader thread, which uses it until it is joined at the end of the scope.
  std::atomic<bool> isDone = false;
  std::jthread reader([&] {
    while (!isDone) (void)core.state().messages.size();
  });
  core.prompt("go", {});
  // Ends the reader's loop; without it the join in the jthread's destructor would never return.
  isDone = true;
  // Updates a listener has not taken are coalesced, so each call's last one always arrives.
  EXPECT_EQ(lastProgress,
            (std::map<std::string, int64_t>{
                {"c0", 29}, {"c1", 29}, {"c2", 29}, {"c3", 29}, {"c4", 29}, {"c5", 29}}));
  // The message steered during the batch has become a user message of the same run, answered by
  // the second scripted reply.
  EXPECT_EQ(userTexts(core.state().messages), (std::vector<std::string>{"go", "mid-batch"}));
}

TEST(AgentCoreThreads, AbortFromAnotherThreadEndsAStreamingRunPromptly) {
  ScriptedStream script;
  // A start event and then silence: the run can end here through the abort alone.
  script.add({AssistantMessageEvent::start(assistantReply({}))}, /*isKeptOpen=*/true);
  AgentCore core{AgentState{}, std::nullopt, ToolExecutionMode::parallel, QueueMode::oneAtATime,
                 std::nullopt, std::nullopt, std::nullopt, script.fn(), defaultConvertToLlm};
  EventLog log;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) { log.add(event); });
  std::optional<AgentError> failure;
  // The run needs a thread of its own, because prompt would block the test before it could call
  // abort.
  std::jthread runner([&] {
    try {
      core.prompt("hi", {});
    } catch (const AgentError& error) {
      failure = error;
    }
  });
  // Waiting for an event proves that the run is streaming, so the abort cannot come before there
  // is something to abort.
  log.waitFor("messageUpdate");
  EXPECT_TRUE(core.state().isStreaming);
  EXPECT_NE(core.currentSignal(), nullptr);
  core.abort();
  core.waitForIdle();
  // failure is a plain variable written by the runner, so it may be read only after the join.
  runner.join();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, AgentError::cancelled());
  EXPECT_FALSE(core.state().isStreaming);
}

TEST(AgentCoreThreads, WaitForIdleFromManyThreadsWhileAToolIsAborted) {
  ScriptedStream script;
  auto slow = testing::makeTool("slow", [](const std::string&, const JSONValue&, const auto&,
                                           const std::shared_ptr<platform::CancellationSignal>& signal) {
    testing::blockUntilCancelled(*signal);
    return testing::textResult("unreachable");
  });
  // Two blocked calls, so the abort has to release a whole batch and not just one tool.
  script.add(toolReplyEvents({callBlock("c1", "slow"), callBlock("c2", "slow")}));
  AgentCore core{AgentState{"", Model{}, ReasoningLevel::off, {slow}}, std::nullopt,
                 ToolExecutionMode::parallel, QueueMode::oneAtATime, std::nullopt, std::nullopt,
                 std::nullopt, script.fn(), defaultConvertToLlm};
  EventLog log;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) { log.add(event); });
  std::jthread runner([&] {
    try {
      core.prompt("hi", {});
    } catch (const AgentError&) {
      // The waiters below check the outcome.
    }
  });
  // Aborting is held back until the second call has been announced.
  log.waitFor("toolStart:c2");
  std::vector<std::jthread> waiters;
  for (int index = 0; index < 4; ++index) waiters.emplace_back([&] { core.waitForIdle(); });
  core.abort();
  // Destroying a jthread joins it, so this line returns once all four waiters have been released.
  // A waiter that is never woken would hang the test here.
  waiters.clear();
  runner.join();
  EXPECT_EQ(log.labels().back(), "runFailed");
  EXPECT_TRUE(core.state().pendingToolCalls.empty());
}

}  // namespace
}  // namespace brivel::agent

namespace brivel::agent {
namespace {

TEST_F(AgentCoreTest, StateShowsEachUpdatesPartialWhileTheReplyStreams) {
  script.add(textReplyEvents("streamed"));
  std::vector<std::optional<AgentMessage>> seen;
  std::vector<AgentMessage> expected;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    const auto* update = event.getIf<AgentLoopEvent::MessageUpdate>();
    if (!update) return;
    // Taken during the delivery, since the state moves on with the next event. The comparison
    // waits until the run is over.
    seen.push_back(core.state().streamingMessage);
    expected.push_back(update->message.agentMessage());
  });
  core.prompt("hi", {});
  // Four updates come from the five scripted events of a text reply.
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t index = 0; index < seen.size(); ++index) {
    SCOPED_TRACE(index);
    // The state must already show the partial that the event carries, not the one before it.
    EXPECT_EQ(seen[index], expected[index]);
  }
  EXPECT_EQ(std::get<AssistantContentBlock::Text>(
                seen.back()->getIf<AssistantMessage>()->content.at(0).storage())
                .text,
            "streamed");
  // Once the reply is finished it lives in the conversation, and the streaming slot is empty
  // again.
  EXPECT_FALSE(core.state().streamingMessage.has_value());
}

}  // namespace
}  // namespace brivel::agent
