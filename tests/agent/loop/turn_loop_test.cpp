/*
 * Runs scripted conversations through runAgentTurn and runAgentTurnContinue and checks what comes
 * out: the order of emitted events, the messages returned, and how often the model, the steering
 * poll and the stop hook are called. A test queues model replies in a ScriptedStream, starts a
 * run, then compares the labels an EventLog collected with an exact list. Replies are consumed in
 * the order they were queued, so the script has to be filled before the run that needs it. The
 * expected order within a turn with tools is reply, tool batch, result messages, turn end, stop
 * hook, steering poll, next model call. Cancellation tests break that chain at different points
 * and expect an exception instead of a returned list.
 */
#include "agent/loop/turn_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "agent/loop/agent_loop_test_support.hpp"
#include "agent/loop/tool_call_execution.hpp"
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

// Takes the labels by value, so erasing leaves the caller's list whole. Tests use it where the
// number of streamed updates does not matter, and the remaining labels can then be matched
// exactly.
std::vector<std::string> withoutUpdates(std::vector<std::string> labels) {
  std::erase(labels, "messageUpdate");
  return labels;
}

std::vector<std::string> turnRoles(const std::vector<AgentMessage>& messages) {
  std::vector<std::string> result;
  for (const auto& message : messages) result.emplace_back(toString(message.role()));
  return result;
}

// Googletest builds a new fixture for each test, but within one test the log and the script live
// on across runs. A second prompt() therefore appends to the same log, and tests that compare
// complete label lists for several runs use a local EventLog instead.
class TurnLoop : public ::testing::Test {
 protected:
  std::vector<AgentMessage> prompt(const std::string& text = "hi") {
    return runAgentTurn({userText(text)}, context, config, log.emit(), signal, script.fn());
  }

  // One tool named "ok" is on offer by default, so a scripted call to any other name is a call to
  // an unknown tool. Tests that need a tool with side effects replace context.tools.
  AgentContext context{"", {}, {testing::okTool("ok")}};
  AgentLoopConfig config = testing::minimalConfig();
  std::shared_ptr<platform::CancellationSignal> signal =
      std::make_shared<platform::CancellationSignal>();
  EventLog log;
  ScriptedStream script;
};

TEST_F(TurnLoop, PromptAnsweredWithoutToolsIsOneTurn) {
  script.add(textReplyEvents("hello"));
  const auto added = prompt();
  // This is the one list that keeps the updates, which pins that they fall between the start and
  // the end of the assistant message. The number in turnEnd is 0 because the turn produced no tool
  // results.
  EXPECT_EQ(log.labels(),
            (std::vector<std::string>{"agentStart", "turnStart", "messageStart:user", "messageEnd:user",
                                      "messageStart:assistant", "messageUpdate", "messageUpdate",
                                      "messageUpdate", "messageUpdate", "messageEnd:assistant",
                                      "turnEnd(0)", "agentEnd"}));
  EXPECT_EQ(turnRoles(added), (std::vector<std::string>{"user", "assistant"}));
  // The final event and the return value must report the same run, here compared by role: user,
  // then assistant.
  EXPECT_EQ(turnRoles(log.events().back().getIf<AgentLoopEvent::AgentEnd>()->messages),
            turnRoles(added));
}

TEST_F(TurnLoop, ToolCallsLeadToAnotherModelCallWithTheirResults) {
  // c2 names a tool that the context does not have. Its failure is expected to end before c1 does,
  // yet the result messages must still follow call order, so completion order and message order
  // are checked apart.
  script.add(toolReplyEvents({callBlock("c1", "ok"), callBlock("c2", "missing")}));
  script.add(textReplyEvents("done"));
  const auto added = prompt();
  EXPECT_EQ(withoutUpdates(log.labels()),
            (std::vector<std::string>{
                "agentStart", "turnStart", "messageStart:user", "messageEnd:user",
                "messageStart:assistant", "messageEnd:assistant", "toolStart:c1", "toolStart:c2",
                "toolEnd:c2!", "toolEnd:c1", "messageStart:toolResult", "messageEnd:toolResult",
                "messageStart:toolResult", "messageEnd:toolResult", "turnEnd(2)", "turnStart",
                "messageStart:assistant", "messageEnd:assistant", "turnEnd(0)", "agentEnd"}));
  EXPECT_EQ(turnRoles(added), (std::vector<std::string>{"user", "assistant", "toolResult",
                                                    "toolResult", "assistant"}));
  // An all-error batch still goes back to the model, which sees the results in call order.
  const auto second = script.contexts().at(1).messages;
  // The second request carries the prompt, the reply with both calls, and the two results: 1 + 1 +
  // 2 = 4. The assertion stops the test here because the next lines index into the list.
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[2].getIf<ToolResultMessage>()->toolCallId, "c1");
  EXPECT_EQ(second[3].getIf<ToolResultMessage>()->toolCallId, "c2");

  // One run identifier, upper case, on every reply of the run; the next run has another.
  const auto firstId = *added[1].getIf<AssistantMessage>()->turnId;
  // Index 4 is the second reply, after the user message, the first reply and two tool results.
  // Both replies belong to one run, so they share the identifier although they come from different
  // turns.
  EXPECT_EQ(added[4].getIf<AssistantMessage>()->turnId, firstId);
  EXPECT_EQ(firstId.size(), 36u);
  // Asks for the absence of lower-case letters rather than for upper-case ones, so digits and
  // punctuation pass too.
  EXPECT_TRUE(std::none_of(firstId.begin(), firstId.end(), [](char c) { return std::islower(c); }));
  script.add(textReplyEvents("again"));
  // The list returned by the second run starts again at its own user message, which puts its reply
  // at index 1.
  EXPECT_NE(prompt().at(1).getIf<AssistantMessage>()->turnId, firstId);
}

TEST_F(TurnLoop, SteeringIsInjectedBeforeModelCalls) {
  // The first entry answers the poll before the first model call, so "early" joins turn one behind
  // the prompt. The second answers the poll after that turn, and "later" opens turn two although
  // no tool was called. The empty third lets the run end. A fourth poll would make at() throw.
  std::vector<std::vector<AgentMessage>> polls = {{userText("early")}, {userText("later")}, {}};
  int pollCount = 0;
  config.getSteeringMessages = [&] { return polls.at(static_cast<std::size_t>(pollCount++)); };
  script.add(textReplyEvents("one"));
  script.add(textReplyEvents("two"));
  const auto added = prompt();
  EXPECT_EQ(
      withoutUpdates(log.labels()),
      (std::vector<std::string>{"agentStart", "turnStart", "messageStart:user", "messageEnd:user",
                                "messageStart:user", "messageEnd:user", "messageStart:assistant",
                                "messageEnd:assistant", "turnEnd(0)", "turnStart",
                                "messageStart:user", "messageEnd:user", "messageStart:assistant",
                                "messageEnd:assistant", "turnEnd(0)", "agentEnd"}));
  EXPECT_EQ(turnRoles(added), (std::vector<std::string>{"user", "user", "assistant", "user", "assistant"}));
  EXPECT_EQ(pollCount, 3);
}

TEST_F(TurnLoop, FailedReplyEndsTheRunWithoutRunningItsTools) {
  int pollCount = 0;
  config.getSteeringMessages = [&] {
    ++pollCount;
    return std::vector<AgentMessage>{};
  };
  // A failed turn must end the run without consulting the hook, so merely being asked is recorded
  // as a test failure.
  config.shouldStopAfterTurn = [](const auto&) -> bool { ADD_FAILURE() << "asked"; return false; };
  for (const auto reason : {StopReason::error, StopReason::aborted}) {
    SCOPED_TRACE(toString(reason));
    // Each case gets its own log because the label list is compared in full; the fixture's log
    // would still hold the events of the previous case.
    EventLog caseLog;
    // The reply contains a call to a tool that exists, so the missing toolStart label can only
    // come from the stop reason, not from an unknown tool.
    script.add(toolReplyEvents({callBlock("c1", "ok")}, reason));
    const auto added =
        runAgentTurn({userText("hi")}, context, config, caseLog.emit(), signal, script.fn());
    EXPECT_EQ(withoutUpdates(caseLog.labels()),
              (std::vector<std::string>{"agentStart", "turnStart", "messageStart:user",
                                        "messageEnd:user", "messageStart:assistant",
                                        "messageEnd:assistant", "turnEnd(0)", "agentEnd"}));
    // The failed reply itself stays in the returned list, next to the prompt.
    EXPECT_EQ(added.size(), 2u);
  }
  EXPECT_EQ(pollCount, 2);  // the initial polls only
}

// A reply cut off at the output limit may end inside a call: that call must not run with the
// half-finished arguments; the calls the stream finished run as usual.
TEST_F(TurnLoop, CallsCutOffAtTheOutputLimitAreNotRun) {
  int runs = 0;
  // The generic parameter list lets the lambda ignore whatever arguments a tool receives; the test
  // just counts how often it runs.
  context.tools = {testing::makeTool("act", [&](auto&&...) {
    ++runs;
    return testing::textResult("acted");
  })};
  const auto finished = callBlock("c1", "act");
  const auto cut = callBlock("c2", "act");
  // The builder supplies a reply with the finished call alone. Its last event is then overwritten
  // so that the stream goes on into a second call, at content index 1, which gets a start and a
  // fragment of arguments but no event that completes it.
  std::vector<AssistantMessageEvent> events = toolReplyEvents({finished}, StopReason::length);
  const auto both = assistantReply({AssistantContentBlock::toolCall(finished),
                                    AssistantContentBlock::toolCall(cut)},
                                   StopReason::length);
  events.back() = AssistantMessageEvent::toolCallStart(1, both);
  events.push_back(AssistantMessageEvent::toolCallDelta(1, "{\"pa", both));
  // The final message lists both calls as if they were equal. What tells them apart is the stream
  // before it, where only c1 was completed.
  events.push_back(AssistantMessageEvent::done(StopReason::length, both));
  script.add(events);
  // Reaching the output limit does not end the run: the results go back to the model, which needs
  // this second reply.
  script.add(textReplyEvents("retrying"));

  const auto added = prompt();
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(turnRoles(added), (std::vector<std::string>{"user", "assistant", "toolResult",
                                                    "toolResult", "assistant"}));
  // Results keep call order, so index 2 answers c1 and index 3 answers c2. The cut call still gets
  // a result, an error with a fixed text, so the model learns why it did not run.
  const auto* done = added[2].getIf<ToolResultMessage>();
  const auto* cutOff = added[3].getIf<ToolResultMessage>();
  EXPECT_FALSE(done->isError);
  EXPECT_TRUE(cutOff->isError);
  EXPECT_EQ(testing::firstText(cutOff->content), kCutOffArgumentsText);
}

TEST_F(TurnLoop, TerminatingBatchEndsTheRunUnlessSteeringWaits) {
  // The second argument of textResult marks the result as terminating. With no steering message
  // waiting, the run ends after the batch, which is why one scripted reply is enough for the first
  // half.
  context.tools = {testing::makeTool("last", [](auto&&...) { return testing::textResult("bye", true); })};
  script.add(toolReplyEvents({callBlock("c1", "last")}));
  const auto added = prompt();
  EXPECT_EQ(withoutUpdates(log.labels()).back(), "agentEnd");
  EXPECT_EQ(turnRoles(added), (std::vector<std::string>{"user", "assistant", "toolResult"}));

  int pollCount = 0;
  config.getSteeringMessages = [&] {
    // Poll 1 comes before the first model call and returns nothing; poll 2 follows the batch and
    // returns "wait". That message outweighs the terminating result, so a second model call is
    // made and the list grows from three messages to five.
    return ++pollCount == 2 ? std::vector<AgentMessage>{userText("wait")} : std::vector<AgentMessage>{};
  };
  script.add(toolReplyEvents({callBlock("c1", "last")}));
  script.add(textReplyEvents("ok"));
  EXPECT_EQ(turnRoles(prompt()), (std::vector<std::string>{"user", "assistant", "toolResult", "user", "assistant"}));
}

TEST_F(TurnLoop, StopHookEndsTheRunBeforeTheModelSeesTheResults) {
  int pollCount = 0;
  config.getSteeringMessages = [&] {
    ++pollCount;
    return std::vector<AgentMessage>{};
  };
  std::size_t seenResults = 0;
  std::size_t seenContext = 0;
  // The hook copies sizes out for checking after the run. It sees the finished turn: one tool
  // result, and a context of three messages, namely prompt, reply and that result.
  config.shouldStopAfterTurn = [&](const ShouldStopAfterTurnContext& stop) {
    seenResults = stop.toolResults.size();
    seenContext = stop.context->messages.size();
    return true;
  };
  script.add(toolReplyEvents({callBlock("c1", "ok")}));
  const auto added = prompt();
  EXPECT_EQ(turnRoles(added), (std::vector<std::string>{"user", "assistant", "toolResult"}));
  EXPECT_EQ(seenResults, 1u);
  EXPECT_EQ(seenContext, 3u);
  // Only the initial poll happened. The hook is asked before the poll that follows a turn, so a
  // stop does not take messages from the steering queue that nobody would then handle.
  EXPECT_EQ(pollCount, 1);
  EXPECT_EQ(script.contexts().size(), 1u);
}

// The stop hook may keep the list of added messages it was shown: later turns add to the
// run's list, never to the one it kept.
TEST_F(TurnLoop, StopHookKeepsTheAddedMessagesAsTheyWereAtItsTurn) {
  // Holding the shared pointers keeps every list alive until the run is over, when a list that had
  // been extended in place would show up as too long.
  std::vector<std::shared_ptr<const std::vector<AgentMessage>>> shown;
  config.shouldStopAfterTurn = [&](const ShouldStopAfterTurnContext& stop) {
    shown.push_back(stop.newMessages);
    return false;
  };
  script.add(toolReplyEvents({callBlock("c1", "ok")}));
  script.add(toolReplyEvents({callBlock("c2", "ok")}));
  script.add(textReplyEvents("done"));
  const auto added = prompt();
  // The hook is asked after all three turns, including the last one, which has no tool calls. The
  // lists hold 3, then 3 + 2 = 5, then 6 messages, and the last equals the returned list.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(turnRoles(*shown[0]), (std::vector<std::string>{"user", "assistant", "toolResult"}));
  EXPECT_EQ(shown[1]->size(), 5u);
  EXPECT_EQ(*shown[2], added);
  EXPECT_EQ(turnRoles(added), (std::vector<std::string>{"user", "assistant", "toolResult",
                                                        "assistant", "toolResult", "assistant"}));
}

TEST_F(TurnLoop, ContinuationChecksTheConversationFirst) {
  const struct {
    const char* name;
    std::vector<AgentMessage> messages;
    std::string error;
  } refusals[] = {
      {"empty", {}, "Cannot continue: no messages in context"},
      {"assistant last", {userText("a"), AgentMessage::assistant(assistantReply({}))},
       "Cannot continue from message role: assistant"}};
  // Both refusals share the fixture's log, which must still be empty after each: the conversation
  // is checked before agentStart is emitted.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    try {
      (void)runAgentTurnContinue(AgentContext{"", c.messages, {}}, config, log.emit(), signal,
                                 script.fn());
      ADD_FAILURE() << "not refused";
    } catch (const AgentError& error) {
      EXPECT_EQ(error, AgentError::internalError(c.error));
    }
    EXPECT_TRUE(log.labels().empty());
  }

  script.add(textReplyEvents("continued"));
  // A conversation ending in a tool result may be continued. Only the new reply is returned, and
  // the two messages already in the context get no start or end events.
  const auto added = runAgentTurnContinue(
      AgentContext{"", {userText("a"), AgentMessage::toolResult(ToolResultMessage{})}, {}}, config,
      log.emit(), signal, script.fn());
  EXPECT_EQ(turnRoles(added), std::vector<std::string>{"assistant"});
  EXPECT_EQ(withoutUpdates(log.labels()),
            (std::vector<std::string>{"agentStart", "turnStart", "messageStart:assistant",
                                      "messageEnd:assistant", "turnEnd(0)", "agentEnd"}));
}

// An abort during a tool batch ends the run as soon as the batch returns: no turn end, no stop
// hook that could end it as a normal run, and the steering queue keeps its messages.
TEST_F(TurnLoop, CancellationDuringAToolBatchEndsTheRunRightAfterIt) {
  // The tool cancels the signal but returns normally, so the loop has to notice the cancellation
  // itself once the batch is done; no exception from the tool helps it.
  context.tools = {testing::makeTool("stop", [this](auto&&...) {
    signal->cancel();
    return testing::textResult("stopped");
  })};
  script.add(toolReplyEvents({callBlock("c1", "stop")}));
  bool wasStopHookAsked = false;
  config.shouldStopAfterTurn = [&](const ShouldStopAfterTurnContext&) {
    wasStopHookAsked = true;
    return true;
  };
  int steeringPolls = 0;
  config.getSteeringMessages = [&] {
    ++steeringPolls;
    return std::vector<AgentMessage>{};
  };
  EXPECT_THROW((void)prompt(), platform::CancellationError);
  const auto labels = log.labels();
  // The result of the finished tool is still announced before the exception leaves the run. The
  // label checked next would be turnEnd(1), since the batch has one result.
  EXPECT_EQ(labels.back(), "messageEnd:toolResult");
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "turnEnd(1)"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "agentEnd"), 0);
  EXPECT_FALSE(wasStopHookAsked);
  EXPECT_EQ(steeringPolls, 1);  // the run's initial poll only
}

// An abort between two turns, in the stop hook or in the steering poll that follows it, ends
// the run before the next turn: no second turn start, no second model request, no run end.
TEST_F(TurnLoop, CancellationBetweenTurnsStartsNoFurtherTurn) {
  const struct {
    const char* name;
    bool abortsInStopHook;
  } cases[] = {{"stop hook", true}, {"steering poll", false}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A cancelled signal would end the next case early, so each case gets a new one. The lambdas
    // below reach it through the fixture member and thus cancel the current signal.
    signal = std::make_shared<platform::CancellationSignal>();
    ScriptedStream stream;
    stream.add(toolReplyEvents({callBlock("c1", "ok")}));
    // A reply is ready for a second request, so a loop that wrongly went on would show up in the
    // counts below rather than run out of script.
    stream.add(textReplyEvents("never asked for"));
    int steeringPolls = 0;
    config.getSteeringMessages = [&] {
      // The first poll is the run's initial one; the second follows the first turn.
      if (++steeringPolls == 2 && !testCase.abortsInStopHook) signal->cancel();
      return std::vector<AgentMessage>{};
    };
    config.shouldStopAfterTurn = [&](const ShouldStopAfterTurnContext&) {
      if (testCase.abortsInStopHook) signal->cancel();
      return false;
    };
    EventLog events;
    EXPECT_THROW(
        (void)runAgentTurn({userText("hi")}, context, config, events.emit(), signal, stream.fn()),
        platform::CancellationError);
    const auto labels = events.labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "turnStart"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "agentEnd"), 0);
    // Both abort points lie after the turn end event, so that label is the last one in either
    // case.
    EXPECT_EQ(labels.back(), "turnEnd(1)");
    EXPECT_EQ(stream.contexts().size(), 1u);
  }
}

}  // namespace
}  // namespace brivel::agent
