/*
 * Runs batches of tool calls through executeToolCalls and checks two outputs: the order of the
 * emitted events and the result messages, which follow the order of the calls. The tools are small
 * lambdas that steer the timing with gates, counters and the shared cancellation signal. Together
 * the tests cover sequential and parallel order, hooks, aborts at different moments, the bound on
 * parallel calls and the delivery of updates. A recurring rule is that a call which fails or is
 * aborted still gets a result message, so the batch has as many messages as calls. Two short tests
 * at the end cover message conversion and context snapshots.
 */
#include "agent/loop/tool_call_execution.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "agent/errors/agent_error.hpp"
#include "agent/loop/agent_loop_test_support.hpp"
#include "platform/cancellation_error.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

using testing::EventLog;
using testing::FakeTool;
using testing::Gate;
using testing::makeTool;
using testing::okTool;
using testing::textResult;

// The arguments default to an empty JSON object; tests that trace the arguments pass a plain
// string instead.
AgentToolCall executionCall(std::string id, std::string name,
                            JSONValue args = JSONValue::Object{}) {
  return AgentToolCall{std::move(id), std::move(name), std::move(args)};
}

class ToolCallExecution : public ::testing::Test {
 protected:
  // Each run builds a new context from the current tools, so a test can replace them between runs.
  // The log and the signal carry over: events add up, and a cancelled signal stays cancelled until
  // a test installs a new one.
  ExecutedToolCallBatch run(const std::vector<AgentToolCall>& calls) {
    MutableContext ctx(AgentContext{"", {}, tools});
    return executeToolCalls(ctx, testing::assistantReply({}), calls, config, signal, log.emit());
  }

  std::vector<std::shared_ptr<const AgentTool>> tools;
  AgentLoopConfig config = testing::minimalConfig();
  std::shared_ptr<platform::CancellationSignal> signal =
      std::make_shared<platform::CancellationSignal>();
  EventLog log;
};

// In sequential mode a call emits its start, its end and both message events before the next call
// starts. A failed call does not stop the ones after it. The "!" in a label marks an end with an
// error.
TEST_F(ToolCallExecution, SequentialBatchSettlesEveryFailureKindAsAnErrorResult) {
  config.toolExecution = ToolExecutionMode::sequential;
  // The tool "v" fails in its argument check, so its body is not reached, whereas "boom" throws
  // from the body itself. Call 2 names a tool that is not in this list.
  tools = {okTool("ok"),
           std::make_shared<FakeTool>(
               "v", [](auto&&...) { return textResult("never"); }, std::nullopt,
               [](JSONValue) -> JSONValue { throw AgentError::internalError("bad"); }),
           makeTool("boom", [](auto&&...) -> AgentToolResult { throw std::runtime_error("exploded"); })};
  const auto batch = run({executionCall("1", "ok"), executionCall("2", "nope"),
                          executionCall("3", "v"), executionCall("4", "boom")});

  EXPECT_EQ(log.labels(),
            (std::vector<std::string>{
                "toolStart:1", "toolEnd:1", "messageStart:toolResult", "messageEnd:toolResult",
                "toolStart:2", "toolEnd:2!", "messageStart:toolResult", "messageEnd:toolResult",
                "toolStart:3", "toolEnd:3!", "messageStart:toolResult", "messageEnd:toolResult",
                "toolStart:4", "toolEnd:4!", "messageStart:toolResult", "messageEnd:toolResult"}));
  ASSERT_EQ(batch.messages.size(), 4u);
  EXPECT_FALSE(batch.terminate);
  const struct {
    std::string text;
    bool isError;
  } expected[] = {{"ok ok", false},
                  {"Tool nope not found", true},
                  {AgentError::internalError("bad").what(), true},
                  {"exploded", true}};
  for (std::size_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    const auto& message = batch.messages[index];
    EXPECT_EQ(message.toolCallId, std::to_string(index + 1));
    EXPECT_EQ(testing::firstText(message.content), expected[index].text);
    EXPECT_EQ(message.isError, expected[index].isError);
    ASSERT_TRUE(message.details.has_value());
    // An error result carries an empty object as its details; the successful one carries a default
    // JSONValue.
    EXPECT_EQ(*message.details, expected[index].isError ? JSONValue(JSONValue::Object{}) : JSONValue());
  }
}

// Both modes write to the same log, so the check in the second round covers the first round as
// well.
TEST_F(ToolCallExecution, EmptyBatchEmitsNothingInEitherMode) {
  for (const auto mode : {ToolExecutionMode::sequential, ToolExecutionMode::parallel}) {
    config.toolExecution = mode;
    const auto batch = run({});
    EXPECT_TRUE(batch.messages.empty());
    EXPECT_FALSE(batch.terminate);
    EXPECT_TRUE(log.labels().empty());
  }
}

// Three executed calls finish in the order 4, 1, 3: ends come in that order, messages in call
// order. All three run at once before any is let go, which only a parallel batch allows.
TEST_F(ToolCallExecution, ParallelBatchEndsAsToolsFinishAndReportsInCallOrder) {
  // Call n waits at gates[n - 1]. The gate at index 1 stays unused because call 2 names no tool.
  Gate gates[4];
  std::atomic<int> running = 0;
  Gate allRunning;
  tools = {makeTool("wait", [&](const std::string& id, auto&&...) {
    // The third arrival opens the gate the test thread waits at. If the calls ran one after
    // another, the first would wait at its own gate and the count would never reach 3.
    if (++running == 3) allRunning.open();
    gates[std::stoi(id) - 1].wait();
    return textResult("done " + id);
  })};
  ExecutedToolCallBatch batch;
  // The batch needs its own thread, since the call returns only after the test has opened the
  // gates. The result is read after the join, when nothing writes to it any more.
  std::jthread runner([&] {
    batch = run({executionCall("1", "wait"), executionCall("2", "nope"), executionCall("3", "wait"),
                 executionCall("4", "wait")});
  });
  allRunning.wait();
  // Call 2 names no tool: it is settled during preparation, before any tool runs.
  EXPECT_EQ(log.labels(), (std::vector<std::string>{"toolStart:1", "toolStart:2", "toolEnd:2!",
                                                    "toolStart:3", "toolStart:4"}));
  // Waiting for each end before opening the next gate fixes the order 4, 1, 3. If the gates were
  // opened together, the threads could finish in any order.
  gates[3].open();
  log.waitFor("toolEnd:4");
  gates[0].open();
  log.waitFor("toolEnd:1");
  gates[2].open();
  runner.join();

  const auto labels = log.labels();
  // Five events were logged before the gates opened; three tool ends and two message events for
  // each of the four calls make 16.
  ASSERT_EQ(labels.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 5, labels.end()),
            (std::vector<std::string>{"toolEnd:4", "toolEnd:1", "toolEnd:3",
                                      "messageStart:toolResult", "messageEnd:toolResult",
                                      "messageStart:toolResult", "messageEnd:toolResult",
                                      "messageStart:toolResult", "messageEnd:toolResult",
                                      "messageStart:toolResult", "messageEnd:toolResult"}));
  ASSERT_EQ(batch.messages.size(), 4u);
  for (std::size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(batch.messages[index].toolCallId, std::to_string(index + 1));
  }
  EXPECT_EQ(testing::firstText(batch.messages[3].content), "done 4");
}

TEST_F(ToolCallExecution, ModeChoiceFollowsConfigurationAndFirstToolOfAName) {
  // The first tool named "a" declares sequential; the second, parallel, is never consulted.
  const auto sequentialFirst = std::vector<std::shared_ptr<const AgentTool>>{
      makeTool("a", [](auto&&...) { return textResult("first"); }, ToolExecutionMode::sequential),
      makeTool("a", [](auto&&...) { return textResult("second"); }, ToolExecutionMode::parallel),
      okTool("b")};
  const auto parallelOnly = std::vector<std::shared_ptr<const AgentTool>>{
      makeTool("a", [](auto&&...) { return textResult("first"); }, ToolExecutionMode::parallel),
      okTool("b")};
  // The sequence of a sequential run: call 1 is finished, messages included, before call 2 starts.
  // A parallel run emits both starts first, so its log cannot equal this list.
  const std::vector<std::string> grouped = {
      "toolStart:1", "toolEnd:1", "messageStart:toolResult", "messageEnd:toolResult",
      "toolStart:2", "toolEnd:2", "messageStart:toolResult", "messageEnd:toolResult"};
  // One sequential tool is enough to make the whole batch sequential, but a parallel tool does not
  // lift a sequential configuration. Only a parallel run without a sequential tool is ungrouped.
  const struct {
    const char* name;
    ToolExecutionMode mode;
    std::vector<std::shared_ptr<const AgentTool>> tools;
    bool isGrouped;
  } cases[] = {{"sequential tool in a parallel run", ToolExecutionMode::parallel, sequentialFirst, true},
               {"parallel tool in a sequential run", ToolExecutionMode::sequential, parallelOnly, true},
               {"parallel run", ToolExecutionMode::parallel, parallelOnly, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog caseLog;
    config.toolExecution = c.mode;
    MutableContext ctx(AgentContext{"", {}, c.tools});
    const auto batch = executeToolCalls(ctx, testing::assistantReply({}),
                                        {executionCall("1", "a"), executionCall("2", "b")}, config,
                                        signal, caseLog.emit());
    EXPECT_EQ(caseLog.labels() == grouped, c.isGrouped);
    // Shows that the first tool of the name is also the one that runs, not just the one whose mode
    // counts.
    EXPECT_EQ(testing::firstText(batch.messages[0].content), "first");
  }
}

TEST_F(ToolCallExecution, HooksBlockAndOverride) {
  tools = {okTool("ok"),
           makeTool("boom", [](auto&&...) -> AgentToolResult { throw std::runtime_error("exploded"); })};
  std::atomic<int> afterCalls = 0;
  // Three answers are tried: a block without a reason gives the default text, a block with a
  // reason gives that reason as the result, and a reason without a block has no effect.
  config.beforeToolCall = [](const BeforeToolCallContext& context, const auto&) {
    if (context.toolCall.id == "blocked") return std::optional(BeforeToolCallResult{true, std::nullopt});
    if (context.toolCall.id == "reasoned") return std::optional(BeforeToolCallResult{true, "not now"});
    return std::optional(BeforeToolCallResult{false, "ignored"});
  };
  config.afterToolCall = [&](const AfterToolCallContext& context, const auto&) {
    ++afterCalls;
    // An answer with no field set leaves the result as it was, which is why the call "runs" still
    // reads "ok ok".
    AfterToolCallResult answer;
    if (context.toolCall.name == "boom") answer.isError = false;
    return std::optional(answer);
  };
  const auto batch = run({executionCall("blocked", "ok"), executionCall("reasoned", "ok"),
                          executionCall("runs", "ok"), executionCall("thrown", "boom")});
  EXPECT_EQ(testing::firstText(batch.messages[0].content), "Tool execution was blocked");
  EXPECT_EQ(testing::firstText(batch.messages[1].content), "not now");
  EXPECT_TRUE(batch.messages[0].isError && batch.messages[1].isError);
  EXPECT_EQ(testing::firstText(batch.messages[2].content), "ok ok");
  // The hook keeps the error text but takes the error mark away.
  EXPECT_EQ(testing::firstText(batch.messages[3].content), "exploded");
  EXPECT_FALSE(batch.messages[3].isError);
  EXPECT_EQ(afterCalls.load(), 2);  // blocked calls never reach it
}

TEST_F(ToolCallExecution, ParallelBatchPassesOnAHookThatBreaksItsContract) {
  // A call whose hook threw has no outcome; dropping it quietly would leave the model's tool
  // call without a result, so the batch fails as the sequential path does.
  tools = {okTool("ok")};
  config.afterToolCall = [](const AfterToolCallContext& context,
                            const auto&) -> std::optional<AfterToolCallResult> {
    // Only the middle call's hook throws, so the error must come through although the calls on
    // both sides of it have valid outcomes.
    if (context.toolCall.id == "2") throw std::logic_error("hook broke");
    return std::nullopt;
  };
  EXPECT_THROW(
      (void)run({executionCall("1", "ok"), executionCall("2", "ok"), executionCall("3", "ok")}),
      std::logic_error);
}

// The batch asks to terminate only if every result does; silence counts as no. Tool "a" asks in
// each case, so the second tool or the hook decides.
TEST_F(ToolCallExecution, BatchTerminatesOnlyWhenEveryResultAsks) {
  const struct {
    const char* name;
    std::optional<bool> second;
    bool hookTerminates;
    bool expected;
  } cases[] = {{"both ask", true, false, true},
               {"one silent", std::nullopt, false, false},
               {"one says no", false, false, false},
               {"hook asks for all", std::nullopt, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools = {makeTool("a", [](auto&&...) { return textResult("a", true); }),
             makeTool("b", [&c](auto&&...) { return textResult("b", c.second); })};
    // The configuration is shared by the cases, so a hook left from an earlier one has to be
    // removed first.
    config.afterToolCall = {};
    if (c.hookTerminates) {
      config.afterToolCall = [](const auto&, const auto&) {
        // The third field is the terminate request. The hook sets it for both calls, which turns
        // the silent result of "b" into one that asks.
        return std::optional(AfterToolCallResult{std::nullopt, std::nullopt, true, std::nullopt});
      };
    }
    EXPECT_EQ(run({executionCall("1", "a"), executionCall("2", "b")}).terminate, c.expected);
  }
  tools = {makeTool("a", [](auto&&...) { return textResult("a", true); })};
  // The terminating hook of the last case is still installed here. The batch does not terminate
  // all the same, so the hook's answer does not reach the result for a tool that was not found.
  EXPECT_FALSE(run({executionCall("1", "a"), executionCall("2", "missing")}).terminate);
}

TEST_F(ToolCallExecution, SequentialBatchRunsNoCallAfterAnAbortButSettlesEach) {
  config.toolExecution = ToolExecutionMode::sequential;
  std::atomic<int> runsAfterAbort{0};
  tools = {makeTool("ok",
                    [this, &runsAfterAbort](auto&&...) {
                      // Counts only runs that begin after the cancellation. Call 1 runs before it
                      // and is not counted; call 3 would be if its tool were started.
                      if (signal->isCancelled()) ++runsAfterAbort;
                      return textResult("ran");
                    }),
           makeTool("cancel", [this](auto&&...) {
             signal->cancel();
             return textResult("finished anyway");
           })};
  const auto batch =
      run({executionCall("1", "ok"), executionCall("2", "cancel"), executionCall("3", "ok")});
  EXPECT_EQ(runsAfterAbort.load(), 0);
  ASSERT_EQ(batch.messages.size(), 3u);
  // The tool that cancels still returns normally, and its result is kept. The call after it gets
  // the abort text as an error.
  EXPECT_EQ(testing::firstText(batch.messages[1].content), "finished anyway");
  EXPECT_EQ(testing::firstText(batch.messages[2].content), kAbortedBeforeRunText);
  EXPECT_TRUE(batch.messages[2].isError);
  // The call that was never run still ends with its message events, like one that ran.
  EXPECT_EQ(log.labels().back(), "messageEnd:toolResult");
}

// An abort that lands after the reply was stored but before its calls start still gives each
// call a result, or the stored history would hold calls no provider accepts without one.
TEST_F(ToolCallExecution, BatchTakenAfterAnAbortSettlesEveryCallWithoutRunningIt) {
  for (const auto mode : {ToolExecutionMode::sequential, ToolExecutionMode::parallel}) {
    SCOPED_TRACE(static_cast<int>(mode));
    config.toolExecution = mode;
    std::atomic<int> runs{0};
    tools = {makeTool("ok", [&runs](auto&&...) {
      ++runs;
      return textResult("ran");
    })};
    // The round before has cancelled its signal, and the tests here replace a cancelled signal
    // rather than reuse it. Cancelling before the run puts the abort ahead of the whole batch.
    signal = std::make_shared<platform::CancellationSignal>();
    signal->cancel();
    const auto batch = run({executionCall("1", "ok"), executionCall("2", "ok")});
    EXPECT_EQ(runs.load(), 0);
    ASSERT_EQ(batch.messages.size(), 2u);
    for (const auto& message : batch.messages) {
      EXPECT_EQ(testing::firstText(message.content), kAbortedBeforeRunText);
      EXPECT_TRUE(message.isError);
    }
  }
}

// The hook may wait on the user, so a Stop can land inside it: no call the batch had not
// started by then runs, in either mode, and each still gets its result.
TEST_F(ToolCallExecution, AbortInTheBeforeHookLeavesEveryUnstartedCallUnrun) {
  // In sequential mode call 1 has finished before the hook sees call 2, so it keeps "ran". In
  // parallel mode calls are prepared before any runs: calls 2 and 3 are settled during
  // preparation, and call 1, already announced, is settled last without running. That is why its
  // end comes after theirs, while the messages keep the call order.
  const struct {
    ToolExecutionMode mode;
    std::vector<std::string> expectedEvents;
    std::vector<std::string> expectedTexts;
  } cases[] = {
      {ToolExecutionMode::sequential,
       {"toolStart:1", "toolEnd:1", "messageStart:toolResult", "messageEnd:toolResult",
        "toolStart:2", "toolEnd:2!", "messageStart:toolResult", "messageEnd:toolResult",
        "toolStart:3", "toolEnd:3!", "messageStart:toolResult", "messageEnd:toolResult"},
       {"ran", kAbortedBeforeRunText, kAbortedBeforeRunText}},
      {ToolExecutionMode::parallel,
       {"toolStart:1", "toolStart:2", "toolEnd:2!", "toolStart:3", "toolEnd:3!", "toolEnd:1!",
        "messageStart:toolResult", "messageEnd:toolResult", "messageStart:toolResult",
        "messageEnd:toolResult", "messageStart:toolResult", "messageEnd:toolResult"},
       {kAbortedBeforeRunText, kAbortedBeforeRunText, kAbortedBeforeRunText}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(static_cast<int>(testCase.mode));
    config.toolExecution = testCase.mode;
    signal = std::make_shared<platform::CancellationSignal>();
    // The log keeps the events of the earlier case, so its length is noted here and only what
    // follows is compared. The sequential case emits 12 events, so the parallel one is read from
    // index 12.
    const auto earlier = log.labels().size();
    tools = {makeTool("write", [](auto&&...) { return textResult("ran"); })};
    config.beforeToolCall = [this](const BeforeToolCallContext& context, const auto&) {
      // The hook cancels but does not block the call, so call 2 goes unrun because of the signal
      // and not because of the hook's answer.
      if (context.toolCall.id == "2") signal->cancel();
      return std::optional<BeforeToolCallResult>{};
    };
    const auto batch = run(
        {executionCall("1", "write"), executionCall("2", "write"), executionCall("3", "write")});
    const auto labels = log.labels();
    EXPECT_EQ(std::vector<std::string>(labels.begin() + static_cast<std::ptrdiff_t>(earlier),
                                       labels.end()),
              testCase.expectedEvents);
    ASSERT_EQ(batch.messages.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
      EXPECT_EQ(testing::firstText(batch.messages[index].content), testCase.expectedTexts[index]);
    }
  }
}

// Calls past the bound wait for a worker; one still waiting when the turn is aborted is not
// started, while the calls already running end as their tools decide.
TEST_F(ToolCallExecution, ParallelCallsStillWaitingForAWorkerAtAnAbortAreNotRun) {
  constexpr auto kRunning = static_cast<int>(kMaxParallelToolCalls);
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  // Counts a tool as started and wakes the aborting tool, which waits for the count to reach the
  // bound.
  const auto arrive = [&] {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
  };
  tools = {
      makeTool("abort",
               [&](auto&&...) {
                 arrive();
                 {
                   // Every worker is busy before the abort.
                   std::unique_lock lock(mutex);
                   // Cancelling earlier could catch calls that had not yet got a worker, and the
                   // number of calls left unrun would then depend on timing.
                   changed.wait(lock, [&] { return started == kRunning; });
                 }
                 signal->cancel();
                 return textResult("aborted");
               }),
      makeTool("watch", [&](auto&&, auto&&, auto&&, const auto& toolSignal) -> AgentToolResult {
        arrive();
        // Keeps the worker busy until the abort. The results of these calls are checked to be
        // errors, so the wait ends by an exception and the return below is not reached.
        testing::blockUntilCancelled(*toolSignal);
        return textResult("unreachable");
      })};
  std::vector<AgentToolCall> calls{executionCall("0", "abort")};
  // Makes two calls more than there are workers, counting call 0. With a bound of 4, for instance,
  // the ids would run from 0 to 5, and calls 4 and 5 would still be waiting at the abort.
  for (int index = 1; index < kRunning + 2; ++index) {
    calls.push_back(executionCall(std::to_string(index), "watch"));
  }
  const auto batch = run(calls);
  // The count equals the bound exactly, so neither of the two waiting calls was started when the
  // abort freed the workers.
  EXPECT_EQ(started, kRunning);
  ASSERT_EQ(batch.messages.size(), calls.size());
  EXPECT_EQ(testing::firstText(batch.messages[0].content), "aborted");
  for (std::size_t index = 1; index < calls.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(batch.messages[index].isError);
    // Both groups end as errors, so the text tells them apart: calls below the bound were started
    // and carry their own error, while the later ones carry the text for calls that never ran.
    EXPECT_EQ(testing::firstText(batch.messages[index].content) == kAbortedBeforeRunText,
              index >= kMaxParallelToolCalls);
  }
}

TEST_F(ToolCallExecution, UpdatesAreEmittedBeforeTheEndAndLateOnesDropped) {
  // Keeps the update handler beyond the end of its call, so that the test can report through it
  // once the batch has returned.
  AgentToolUpdateHandler kept;
  tools = {makeTool("chatty", [&](const std::string&, const JSONValue&, const AgentToolUpdateHandler& onUpdate,
                                  auto&&) -> AgentToolResult {
    kept = onUpdate;
    // The updates come from another thread than the tool's own. The join before the throw makes
    // sure that all 200 were reported before the tool ended.
    std::jthread producer([&] {
      for (int index = 0; index < 200; ++index) onUpdate(AgentToolUpdate::textDelta("x"));
    });
    producer.join();
    throw std::runtime_error("after updates");
  })};
  const auto batch = run({executionCall("1", "chatty", "raw")});
  // The batch is over, so this status must leave no event; the check that the tool's end is third
  // from last would fail if it were appended.
  kept(AgentToolUpdate::status("too late"));

  // Every delta arrives, in order (joined where they waited together).
  const auto events = log.events();
  // The smallest valid log has five events: the start, one update holding all the joined text, the
  // end and the two message events.
  ASSERT_GE(events.size(), 5u);
  std::string streamed;
  // Skips the start at the front and the last three events. With five events only index 1 is
  // visited; with 204 the loop covers 1 to 200.
  for (std::size_t index = 1; index + 3 < events.size(); ++index) {
    const auto* update = events[index].getIf<AgentLoopEvent::ToolExecutionUpdate>();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->args, JSONValue("raw"));
    streamed += update->update.getIf<AgentToolUpdate::TextDelta>()->text;
  }
  // Joining makes the number of updates vary from run to run, so the combined text is compared and
  // not the event count.
  EXPECT_EQ(streamed, std::string(200, 'x'));
  EXPECT_EQ(testing::label(events[events.size() - 3]), "toolEnd:1!");
  EXPECT_TRUE(batch.messages[0].isError);
}

// A listener stuck in the first update while the tool reports on: what waited meanwhile
// arrives afterwards, each update as reported and in the order reported.
TEST_F(ToolCallExecution, SlowListenerGetsEveryUpdateInTheOrderReported) {
  Gate toolDone;
  std::atomic<bool> isFirst{true};
  const auto record = log.emit();
  // Records the event first and then blocks, so the log shows the update that the listener is
  // stuck in. The exchange is evaluated only for updates and is true just once, so later updates
  // pass without waiting.
  const AgentLoopEmit slowEmit = [&](const AgentLoopEvent& event) {
    record(event);
    if (event.kind() == AgentLoopEvent::Kind::toolExecutionUpdate && isFirst.exchange(false)) {
      toolDone.wait();
    }
  };
  std::vector<std::string> reported;
  tools = {makeTool("chatty", [&](const std::string&, const JSONValue&,
                                  const AgentToolUpdateHandler& onUpdate, auto&&) {
    onUpdate(AgentToolUpdate::textDelta("first\n"));
    reported.emplace_back("text first\n");
    // Three updates per round and the first one make 3001. A status or a progress report stands
    // between any two text deltas, so no deltas are neighbours that could be joined, and the lists
    // can be compared one to one.
    for (int index = 0; index < 1000; ++index) {
      onUpdate(AgentToolUpdate::status("working " + std::to_string(index)));
      // Every tenth delta is empty, starting with round 0, and it has to arrive like the others.
      onUpdate(AgentToolUpdate::textDelta(index % 10 == 0 ? "" : "line\n"));
      onUpdate(AgentToolUpdate::progress(index, 1000));
      reported.push_back("status working " + std::to_string(index));
      reported.emplace_back(index % 10 == 0 ? "text " : "text line\n");
      reported.push_back("progress " + std::to_string(index));
    }
    // Reached only if reporting does not wait for the listener, which is blocked until this gate
    // opens. If an update call waited for delivery, the two would hold each other up.
    toolDone.open();
    return textResult("done");
  })};
  MutableContext ctx(AgentContext{"", {}, tools});
  (void)executeToolCalls(ctx, testing::assistantReply({}), {executionCall("1", "chatty")}, config,
                         signal, slowEmit);

  // Rebuilds the same text form that the tool noted while reporting, so the comparison covers the
  // kind, the content and the order of the updates.
  std::vector<std::string> delivered;
  for (const auto& event : log.events()) {
    const auto* update = event.getIf<AgentLoopEvent::ToolExecutionUpdate>();
    if (!update) continue;
    if (const auto* delta = update->update.getIf<AgentToolUpdate::TextDelta>()) {
      delivered.push_back("text " + delta->text);
    } else if (const auto* status = update->update.getIf<AgentToolUpdate::Status>()) {
      delivered.push_back("status " + status->text);
    } else {
      delivered.push_back(
          "progress " + std::to_string(update->update.getIf<AgentToolUpdate::Progress>()->completed));
    }
  }
  EXPECT_EQ(delivered, reported);
}

TEST_F(ToolCallExecution, ParallelBatchRunsABoundedNumberOfCallsAtOnce) {
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::atomic<bool> hasGivenUp{false};
  tools = {makeTool("slow", [&](const std::string& id, auto&&...) {
    const auto now = ++running;
    // Raises the recorded maximum without a lock. A failed exchange loads the current value into
    // most, and the loop ends once that is no longer below now. If now is 3 and another thread has
    // just stored 4, this thread leaves the 4 in place.
    for (auto most = mostRunning.load();
         now > most && !mostRunning.compare_exchange_weak(most, now);) {
    }
    // Each call holds its place until the batch has as many running as it allows, so that how
    // many ran at once does not depend on which thread the kernel ran first.
    // One wait that runs out ends the others' too.
    const bool isBatchFull = test_support::eventually([&] {
      return hasGivenUp || mostRunning.load() >= static_cast<int>(kMaxParallelToolCalls);
    }) && !hasGivenUp;
    // Once one call has timed out, the flag ends the other waits as well, and the calls still to
    // come return at once instead of each waiting out its own time.
    if (!isBatchFull) hasGivenUp = true;
    --running;
    return textResult(isBatchFull ? "done " + id : "never full");
  })};
  std::vector<AgentToolCall> calls;
  // Three times the bound, so that places have to be reused and the batch is large enough to
  // exceed the limit if nothing held it back.
  for (int index = 0; index < 3 * static_cast<int>(kMaxParallelToolCalls); ++index) {
    calls.push_back(executionCall(std::to_string(index), "slow"));
  }
  const auto batch = run(calls);

  // Equality checks both directions: no more calls than the bound ran at once, and the bound was
  // in fact reached.
  EXPECT_EQ(mostRunning.load(), static_cast<int>(kMaxParallelToolCalls));
  ASSERT_EQ(batch.messages.size(), calls.size());
  for (std::size_t index = 0; index < calls.size(); ++index) {
    EXPECT_EQ(batch.messages[index].toolCallId, std::to_string(index));
    EXPECT_EQ(testing::firstText(batch.messages[index].content), "done " + std::to_string(index));
  }
}

TEST_F(ToolCallExecution, ThrownErrorsReachTheModelAsTheirText) {
  // For engine errors, cancellations and standard exceptions the result text is what the exception
  // reports. A thrown int has no text of its own and becomes "unknown error".
  const struct {
    const char* name;
    std::function<void()> raise;
    std::string text;
  } cases[] = {
      {"engine error", [] { throw AgentError::internalError("disk on fire"); },
       AgentError::internalError("disk on fire").what()},
      {"cancellation", [] { throw platform::CancellationError(); },
       platform::CancellationError().what()},
      {"standard error", [] { throw std::invalid_argument("no such mode"); }, "no such mode"},
      {"anything else", [] { throw 42; }, "unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools = {makeTool("t", [&](auto&&...) -> AgentToolResult {
      c.raise();
      return textResult("never");
    })};
    // The exception must not leave the batch: a cancellation thrown by the tool, with the signal
    // not cancelled, is also settled as an ordinary error result.
    const auto batch = run({executionCall("1", "t")});
    ASSERT_EQ(batch.messages.size(), 1u);
    EXPECT_TRUE(batch.messages[0].isError);
    EXPECT_EQ(testing::firstText(batch.messages[0].content), c.text);
  }
}

// The argument check turns "raw" into "validated". The before hook and the tool receive the
// checked value, while the start and update events keep the value the model sent.
TEST_F(ToolCallExecution, HooksSeeValidatedArgumentsAndStartAndUpdatesSeeTheModelsOnes) {
  JSONValue executedWith;
  JSONValue hookSaw;
  tools = {std::make_shared<FakeTool>(
      "t",
      [&](const std::string&, const JSONValue& args, const AgentToolUpdateHandler& onUpdate,
          auto&&) {
        executedWith = args;
        onUpdate(AgentToolUpdate::status("running"));
        return textResult("t");
      },
      std::nullopt, [](JSONValue) { return JSONValue("validated"); })};
  config.beforeToolCall = [&](const BeforeToolCallContext& context, const auto&) {
    hookSaw = context.args;
    // An empty answer lets the call go on, so the tool runs and both recorded values can be
    // compared.
    return std::optional<BeforeToolCallResult>();
  };
  (void)run({executionCall("1", "t", "raw")});
  EXPECT_EQ(executedWith, JSONValue("validated"));
  EXPECT_EQ(hookSaw, JSONValue("validated"));
  EXPECT_EQ(log.events()[0].getIf<AgentLoopEvent::ToolExecutionStart>()->args, JSONValue("raw"));
  // Updates name the call as its start did, by the model's arguments.
  const auto events = log.events();
  // The log holds the start at index 0, and the tool's one status update follows it directly.
  const auto* update = events[1].getIf<AgentLoopEvent::ToolExecutionUpdate>();
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->args, JSONValue("raw"));
}

// The default conversion leaves out the mailbox message and keeps the other three in their order,
// so the tool result moves from index 3 to index 2.
TEST(DefaultConvertToLlm, KeepsProviderKindsInOrder) {
  const std::vector<AgentMessage> messages = {
      testing::userText("u"), AgentMessage::assistant(testing::assistantReply({})),
      AgentMessage::mailbox(MailboxMessage{}), AgentMessage::toolResult(ToolResultMessage{})};
  const auto converted = defaultConvertToLlm(messages);
  ASSERT_EQ(converted.size(), 3u);
  EXPECT_EQ(converted[0].role(), AgentMessageRole::user);
  EXPECT_EQ(converted[1].role(), AgentMessageRole::assistant);
  EXPECT_EQ(converted[2].role(), AgentMessageRole::toolResult);
  EXPECT_TRUE(defaultConvertToLlm({}).empty());
}

// A snapshot taken earlier keeps its list while the context goes on changing: before stays empty,
// and middle still ends with "b" after the context has replaced it with "c" and added "d".
TEST(MutableContext, SnapshotsNeverChange) {
  MutableContext ctx(AgentContext{"system", {}, {}});
  const auto before = ctx.snapshot();
  ctx.append(std::vector<AgentMessage>{testing::userText("a"), testing::userText("b")});
  EXPECT_TRUE(before->messages.empty());
  const auto middle = ctx.snapshot();
  ctx.replaceLast(testing::userText("c"));
  ctx.append(testing::userText("d"));
  ASSERT_EQ(middle->messages.size(), 2u);
  EXPECT_EQ(testing::firstText(middle->messages[1].getIf<UserMessage>()->content), "b");
  const auto after = ctx.snapshot();
  ASSERT_EQ(after->messages.size(), 3u);
  EXPECT_EQ(testing::firstText(after->messages[1].getIf<UserMessage>()->content), "c");
  EXPECT_EQ(after->systemPrompt, "system");
  // The same address shows that a snapshot shares the context's current list instead of copying
  // it. The copy has to come with a later change, as the checks on the older snapshots show.
  EXPECT_EQ(&ctx.messages(), &after->messages);
}

}  // namespace
}  // namespace brivel::agent
