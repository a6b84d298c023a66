/*
 * Checks how HarnessHookMap registers handlers by event type, runs them in the order they were
 * added and folds their optional answers into one, the last set answer winning. Several tests
 * build handlers with recordingHandler, which logs each call, and read the folded answer through
 * emittedPrompt. The rest cover other event types, tokens, the mapping of a tool call result, and
 * emits from several threads on one shared copy.
 */
#include "agent/harness/harness_hook_map.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/after_tool_call_hook_event.hpp"
#include "agent/harness/before_agent_start_hook_event.hpp"
#include "agent/harness/before_tool_call_hook_event.hpp"
#include "agent/harness/should_stop_after_turn_hook_event.hpp"

namespace brivel::agent {
namespace {

using PromptResult = BeforeAgentStartHookEvent::Result;

// A handler that records its name in `calls` and answers `systemPrompt` when given one.
HarnessHookHandler<BeforeAgentStartHookEvent> recordingHandler(
    std::vector<std::string>& calls, std::string name, std::optional<std::string> systemPrompt) {
  // The calls list is captured by reference and must outlive every map holding the handler; the
  // name and answer are owned by the handler itself.
  return [&calls, name = std::move(name), systemPrompt = std::move(systemPrompt)](
             const BeforeAgentStartHookEvent& event,
             const AgentHarnessContext&) -> std::optional<PromptResult> {
    calls.push_back(name + ":" + event.prompt);
    if (!systemPrompt) return std::nullopt;
    return PromptResult{std::nullopt, systemPrompt};
  };
}

// Gives an empty optional both when no handler answered and when the folded answer has no system
// prompt.
std::optional<std::string> emittedPrompt(const HarnessHookMap& hooks) {
  const auto result = hooks.emit(BeforeAgentStartHookEvent{"p", "sys"}, AgentHarnessContext{});
  if (!result) return std::nullopt;
  return result->systemPrompt;
}

TEST(HarnessHookMap, LastHandlerWithAResultDecidesAndEveryHandlerRuns) {
  const struct {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    std::optional<std::string> expected;
  } cases[] = {
      {"none registered", {}, std::nullopt},
      {"no opinions", {std::nullopt, std::nullopt}, std::nullopt},
      {"first only", {"x", std::nullopt, std::nullopt}, "x"},
      {"later value wins", {"x", std::nullopt, "y", std::nullopt}, "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessHookMap hooks;
    std::vector<std::string> calls;
    for (std::size_t index = 0; index < c.answers.size(); ++index) {
      hooks.add<BeforeAgentStartHookEvent>(
          recordingHandler(calls, std::to_string(index), c.answers[index]));
    }
    // In the last case the answers are "x", none, "y", none: "y" replaces "x", and the trailing
    // none leaves "y" in place.
    EXPECT_EQ(emittedPrompt(hooks), c.expected);
    // An early answer does not stop the run, unlike an extension's answer about a tool call, which
    // skips the rest.
    EXPECT_EQ(calls.size(), c.answers.size());
  }
}

TEST(HarnessHookMap, RemovalByTokenKeepsTheOthersInOrder) {
  HarnessHookMap hooks;
  std::vector<std::string> calls;
  hooks.add<BeforeAgentStartHookEvent>(recordingHandler(calls, "a", std::nullopt));
  const auto middle = hooks.add<BeforeAgentStartHookEvent>(recordingHandler(calls, "b", "b"));
  hooks.add<BeforeAgentStartHookEvent>(recordingHandler(calls, "c", std::nullopt));
  EXPECT_NE(middle.id, 0u);

  hooks.remove(middle);
  // Removing a token twice, or removing token zero, must do nothing; in particular it must not
  // take out a neighbouring handler.
  hooks.remove(middle);
  hooks.remove(SubscriptionToken{0});
  // Only "b" had an answer, so an empty result shows that it is gone.
  EXPECT_EQ(emittedPrompt(hooks), std::nullopt);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:p", "c:p"}));

  // Taking out the sole handler of a type must leave emit behaving as if none had been registered.
  HarnessHookMap single;
  const auto only = single.add<BeforeAgentStartHookEvent>(recordingHandler(calls, "d", "d"));
  single.remove(only);
  EXPECT_EQ(emittedPrompt(single), std::nullopt);
}

TEST(HarnessHookMap, HandlersOfOtherEventTypesAreNotCalled) {
  HarnessHookMap hooks;
  std::vector<std::string> calls;
  hooks.add<BeforeAgentStartHookEvent>(recordingHandler(calls, "a", "a"));
  const auto result = hooks.emit(BeforeToolCallHookEvent{"c1", "bash", JSONValue::object({})},
                                 AgentHarnessContext{});
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(calls.empty());
}

// False is an answer, not the lack of one: true then false gives false, so the answers are not
// combined with a logical or.
TEST(HarnessHookMap, ShouldStopFoldsLikeAnyOtherResult) {
  const struct {
    const char* name;
    std::vector<std::optional<bool>> answers;
    std::optional<bool> expected;
  } cases[] = {
      {"true then false", {true, false}, false},
      {"true then nothing", {true, std::nullopt}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessHookMap hooks;
    for (const auto answer : c.answers) {
      hooks.add<ShouldStopAfterTurnHookEvent>(
          [answer](const ShouldStopAfterTurnHookEvent&, const AgentHarnessContext&) {
            return answer;
          });
    }
    EXPECT_EQ(hooks.emit(ShouldStopAfterTurnHookEvent{}, AgentHarnessContext{}), c.expected);
  }
}

TEST(HarnessHookMap, HandlerAddedDuringAnEmitRunsFromTheNextEmit) {
  HarnessHookMap live;
  int lateCalls = 0;
  live.add<BeforeAgentStartHookEvent>(
      [&](const BeforeAgentStartHookEvent&, const AgentHarnessContext&) {
        // This adds to the live map while the emit walks a copy, so the handlers being run are not
        // changed underneath it.
        live.add<BeforeAgentStartHookEvent>(
            [&](const BeforeAgentStartHookEvent&,
                const AgentHarnessContext&) -> std::optional<PromptResult> {
              ++lateCalls;
              return std::nullopt;
            });
        return std::optional<PromptResult>();
      });
  // The harness emits on a copy taken at the hook point.
  const auto atFirstPoint = live;
  (void)emittedPrompt(atFirstPoint);
  EXPECT_EQ(lateCalls, 0);
  // This copy holds the handler added during the first emit. The outer handler runs again and adds
  // another to the live map, but that one is not in this copy, so the count is one.
  const auto atSecondPoint = live;
  (void)emittedPrompt(atSecondPoint);
  EXPECT_EQ(lateCalls, 1);
}

TEST(HarnessHookMap, TokensAreNeverZero) {
  HarnessHookMap hooks;
  const auto handler = [](const ShouldStopAfterTurnHookEvent&, const AgentHarnessContext&) {
    return std::optional<bool>();
  };
  // One nonzero token would prove little, so the check is repeated on a map that keeps growing,
  // and it stops at the first zero.
  for (int draw = 0; draw < 100'000; ++draw) {
    ASSERT_NE(hooks.add<ShouldStopAfterTurnHookEvent>(handler).id, 0u);
  }
}

TEST(HarnessHookMap, AfterToolCallResultMapsByFieldName) {
  AfterToolCallHookEvent::Result onlyError;
  // A set false must survive the mapping as a set false, distinct from a field that was never
  // given.
  onlyError.isError = false;
  const auto mapped = onlyError.toAfterToolCallResult();
  EXPECT_EQ(mapped.isError, std::optional<bool>(false));
  EXPECT_FALSE(mapped.terminate.has_value());
  EXPECT_FALSE(mapped.content.has_value());
  EXPECT_FALSE(mapped.details.has_value());

  // The two flags have opposite values, so a mapping that swapped isError and terminate would fail
  // below.
  const AfterToolCallHookEvent::Result all{std::vector{ContentBlock::text("t")},
                                           JSONValue::object({}), true, false};
  const auto full = all.toAfterToolCallResult();
  EXPECT_EQ(full.isError, std::optional<bool>(true));
  EXPECT_EQ(full.terminate, std::optional<bool>(false));
}

TEST(HarnessHookMapThreads, OverlappingEmitsOnOneCopyEachFoldTheirOwnEvent) {
  constexpr int kEmittingThreads = 4;
  constexpr int kEmitsPerThread = 200;
  HarnessHookMap hooks;
  std::atomic<int> calls = 0;
  hooks.add<AfterToolCallHookEvent>(
      [&calls](const AfterToolCallHookEvent& event, const AgentHarnessContext&) {
        ++calls;
        return std::optional(AfterToolCallHookEvent::Result{std::nullopt, std::nullopt,
                                                            !event.isError, std::nullopt});
      });
  // All threads emit on this one const copy, not on a copy each, so the handler runs concurrently
  // and its counter has to be atomic.
  const auto snapshot = hooks;
  std::atomic<int> mismatches = 0;
  {
    // The jthreads join when this vector is destroyed, so the totals below are read after every
    // emit has finished.
    std::vector<std::jthread> emitters;
    for (int thread = 0; thread < kEmittingThreads; ++thread) {
      emitters.emplace_back([&snapshot, &mismatches, thread] {
        for (int emit = 0; emit < kEmitsPerThread; ++emit) {
          // Neighbouring threads use opposite values at the same step: at emit 0, thread 0 sends
          // true and thread 1 sends false. An answer leaking from one emit into another can then
          // show up as a mismatch.
          const bool isError = (thread + emit) % 2 == 0;
          const auto result =
              snapshot.emit(AfterToolCallHookEvent{"c", "bash", JSONValue::object({}), isError},
                            AgentHarnessContext{});
          // An unset isError compares unequal to both true and false, so a missing value counts as
          // a mismatch too.
          if (!result || result->isError != !isError) ++mismatches;
        }
      });
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Four threads of 200 emits make 800 calls, one for each emit.
  EXPECT_EQ(calls, kEmittingThreads * kEmitsPerThread);
}

}  // namespace
}  // namespace brivel::agent
