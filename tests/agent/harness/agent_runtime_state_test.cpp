/*
 * Checks how agent events and failures become the runtime state a caller can read. Small builders
 * make one event each, `fold` runs a list of them through a fresh reducer, and tables compare the
 * flags and diagnostic that come out. The order within a list matters, because a later event may
 * clear, replace or leave alone what an earlier one set. Other tests take the diagnostic by
 * itself, its JSON form included, and stream items that hold either a stored entry or a bare
 * event.
 */
#include <gtest/gtest.h>

#include "agent/harness/agent_event_stream_item.hpp"
#include "agent/harness/agent_runtime_event_reducer.hpp"
#include "agent/harness/started_event_stream.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

using Action = AgentRuntimeDiagnosticAction;
using Source = AgentRuntimeDiagnosticSource;

// The failure comes by value and is moved into the payload, so a table can pass the same const
// `expired` to several rows and each gets its own copy. `purpose` changes only in the row showing
// that a failed title generation is reported like a failed user turn.
AgentEvent llmFailedEvent(AgentFailure failure, LLMRunPurpose purpose = LLMRunPurpose::userTurn) {
  LLMCallFailed payload;
  payload.id = LLMCallID{"call"};
  payload.purpose = purpose;
  payload.error = std::move(failure);
  return AgentEvent::llmCallFailed(std::move(payload));
}

AgentEvent commandFailedEvent(AgentFailure failure) {
  CommandFailed payload;
  payload.failure = std::move(failure);
  return AgentEvent::commandFailed(std::move(payload));
}

// Uses the same turn ID as `turnEndedEvent`, so a start and an end in one list belong to one turn.
AgentEvent turnStartedEvent() { return AgentEvent::turnStarted(TurnStarted{TurnID{"T"}}); }

AgentEvent turnEndedEvent(TurnEndReason reason) {
  return AgentEvent::turnEnded(TurnEnded{TurnID{"T"}, std::move(reason)});
}

// The false case is a failed compaction, not a successful one: `compactEvent(true)` followed by
// `compactEvent(false)` reads as started, then failed.
AgentEvent compactEvent(bool isStart) {
  if (isStart) return AgentEvent::compactStarted(CompactStarted{});
  CompactFailed payload;
  payload.error = AgentFailure::internalError("summary failed");
  return AgentEvent::compactFailed(std::move(payload));
}

// Everything but the ID keeps its default, so two of these models can differ by ID alone.
Model namedModel(std::string id) {
  Model model;
  model.id = std::move(id);
  return model;
}

// Each call has its own reducer, so no row of a table sees the state of another. An empty list
// gives the state of a reducer that was never fed, which the "new" row pins down.
AgentRuntimeEventState fold(const std::vector<AgentEvent>& events) {
  AgentRuntimeEventReducer reducer;
  for (const auto& event : events) reducer.apply(event);
  return reducer.currentState();
}

// The action follows the exact failure, not its family or status code. Expired and missing
// credentials ask for a sign-in while an auth quota asks for nothing, and a provider failure with
// code 429 gets no retry although `rateLimited` does.
TEST(AgentRuntimeDiagnostic, SuggestsTheFollowUpOfEachFailure) {
  const struct {
    std::string_view name;
    AgentFailure failure;
    std::optional<Action> action;
  } cases[] = {
      {"auth expired", AgentFailure::auth(AuthFailure::expired()), Action::signIn},
      {"auth missing", AgentFailure::auth(AuthFailure::missing()), Action::signIn},
      {"auth quota", AgentFailure::auth(AuthFailure::quota("spent")), std::nullopt},
      {"server error", AgentFailure::network(NetworkFailure::serverError(500, std::nullopt)),
       Action::retry},
      {"timeout", AgentFailure::network(NetworkFailure::timeout()), Action::retry},
      {"rate limited", AgentFailure::rateLimited(std::nullopt), Action::retry},
      {"context overflow", AgentFailure::contextOverflow(std::nullopt, std::nullopt),
       Action::compactContext},
      {"quota", AgentFailure::quota("spent"), std::nullopt},
      {"provider 429", AgentFailure::provider("busy", 429), std::nullopt},
      {"tool", AgentFailure::tool("bash", "exit 1"), std::nullopt},
      {"cancelled", AgentFailure::cancelled(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto diagnostic = AgentRuntimeDiagnostic::make(Source::llm, c.failure);
    // Both sides are optional, so a row with `std::nullopt` demands that no action is suggested at
    // all.
    EXPECT_EQ(diagnostic.action, c.action);
    // No message was passed to `make`, so the failure's own display text has to fill in.
    EXPECT_EQ(diagnostic.message, c.failure.displayMessage());
    EXPECT_EQ(diagnostic.severity, ResourceDiagnosticSeverity::error);
  }
}

// A cancelled failure suggests no action of its own, so the retry can come only from the argument.
// The empty message counts as given: falling back to the display text for it would break the first
// check.
TEST(AgentRuntimeDiagnostic, ExplicitMessageAndActionWin) {
  const auto diagnostic =
      AgentRuntimeDiagnostic::make(Source::session, AgentFailure::cancelled(), "", Action::retry);
  EXPECT_EQ(diagnostic.message, "");
  EXPECT_EQ(diagnostic.action, Action::retry);
}

TEST(AgentRuntimeDiagnostic, JsonKeepsWhatWasStored) {
  auto diagnostic = AgentRuntimeDiagnostic::make(Source::turn, AgentFailure::rateLimited(2));
  // A rate limit suggests a retry, so removing it leaves a value that differs from what `make`
  // would build. Decoding must return it without an action rather than work the action out again
  // from the failure.
  diagnostic.action.reset();
  const auto json = platform::encode(diagnostic);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Comparing the whole list fixes the order of the members as well as their names, and shows that
  // an absent action writes no key instead of a null.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "severity", "message", "failure"}));
  EXPECT_EQ(platform::decode<AgentRuntimeDiagnostic>(json), diagnostic);

  for (const auto* key : {"source", "action"}) {
    SCOPED_TRACE(key);
    // Encoded afresh on each pass so that just one member is wrong at a time. The encoded value
    // has no "action", so the second pass adds that member where the first overwrites one.
    auto wrong = platform::encode(diagnostic);
    wrong[key] = std::string(key) == "source" ? "Turn" : "later";
    EXPECT_THROW((void)platform::decode<AgentRuntimeDiagnostic>(wrong),
                 platform::JsonDecodingError);
  }
}

// Each row gives the events in order, then the two flags, then the source and action of the
// diagnostic left at the end. Streaming and compacting are separate: a turn that starts during a
// compaction leaves both true.
TEST(AgentRuntimeEventReducer, FoldsEventSequences) {
  const auto expired = AgentFailure::auth(AuthFailure::expired());
  const auto overflow = AgentFailure::contextOverflow(std::nullopt, std::nullopt);
  const struct {
    std::string_view name;
    std::vector<AgentEvent> events;
    bool isStreaming;
    bool isCompacting;
    std::optional<Source> source;
    std::optional<Action> action;
  } cases[] = {
      {"new", {}, false, false, std::nullopt, std::nullopt},
      {"llm failure", {llmFailedEvent(expired)}, false, false, Source::llm, Action::signIn},
      {"title failure",
       {llmFailedEvent(expired, LLMRunPurpose::titleGeneration)},
       false,
       false,
       Source::llm,
       Action::signIn},
      {"turn start clears",
       {llmFailedEvent(expired), turnStartedEvent()},
       true,
       false,
       std::nullopt,
       std::nullopt},
      {"aborted keeps",
       {llmFailedEvent(expired), turnEndedEvent(TurnEndReason::aborted())},
       false,
       false,
       Source::llm,
       Action::signIn},
      {"failed turn wins",
       {turnStartedEvent(), llmFailedEvent(expired),
        turnEndedEvent(TurnEndReason::failed(overflow))},
       false,
       false,
       Source::turn,
       Action::compactContext},
      {"settled stops",
       {turnStartedEvent(), AgentEvent::turnSettled()},
       false,
       false,
       std::nullopt,
       std::nullopt},
      {"command overflow",
       {commandFailedEvent(overflow)},
       false,
       false,
       Source::command,
       Action::compactContext},
      {"compaction fails",
       {compactEvent(true), compactEvent(false)},
       false,
       false,
       Source::compaction,
       std::nullopt},
      {"turn leaves compaction",
       {compactEvent(true), turnStartedEvent()},
       true,
       true,
       std::nullopt,
       std::nullopt},
      {"tool failure",
       {llmFailedEvent(expired),
        AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
            ToolCallID{"c"}, ToolCallResult::failure(AgentFailure::tool("bash", "x"))})},
       false,
       false,
       Source::tool,
       std::nullopt},
      {"tool success keeps",
       {llmFailedEvent(expired), AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
                                     ToolCallID{"c"}, ToolCallResult::success({})})},
       false,
       false,
       Source::llm,
       Action::signIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = fold(c.events);
    EXPECT_EQ(state.isStreaming, c.isStreaming);
    EXPECT_EQ(state.isCompacting, c.isCompacting);
    // An expected source of `std::nullopt` means no diagnostic at all. That separates it from a
    // diagnostic without an action, as in the "compaction fails" row, where the action column is
    // empty too.
    EXPECT_EQ(state.diagnostic ? std::optional(state.diagnostic->source) : std::nullopt, c.source);
    EXPECT_EQ(state.diagnostic ? state.diagnostic->action : std::nullopt, c.action);
    EXPECT_EQ(state.error(),
              state.diagnostic ? std::optional(state.diagnostic->message) : std::nullopt);
  }
}

TEST(AgentRuntimeEventReducer, BranchChangeKeepsOnlyResourceDiagnostics) {
  const std::vector<ResourceDiagnostic> resources = {
      {ResourceDiagnosticSeverity::warning, "skills", std::nullopt, "first"},
      {ResourceDiagnosticSeverity::error, "context", "BRIVEL.md", "second"}};
  AgentRuntimeEventReducer reducer;
  // Fills many parts of the state before the branch changes, so that a part which wrongly survives
  // shows up. The second model must replace the first.
  for (const auto& event :
       {AgentEvent::modelChanged(ModelChanged{std::nullopt, namedModel("m1")}),
        AgentEvent::modelChanged(ModelChanged{std::nullopt, namedModel("m2")}),
        AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high}),
        AgentEvent::resourceDiagnosticsUpdated(ResourceDiagnosticsUpdated{resources}),
        compactEvent(true), turnStartedEvent(), commandFailedEvent(AgentFailure::cancelled())}) {
    reducer.apply(event);
  }
  EXPECT_EQ(reducer.currentState().model, namedModel("m2"));
  // Taken before the branch change to show that a copied reducer has its own state: it must still
  // be streaming after the original is cleared.
  auto copy = reducer;
  reducer.apply(AgentEvent::branchChanged(BranchChanged{}));
  // Starts from defaults and sets one member, so comparing whole states also covers members this
  // test doesn't name.
  AgentRuntimeEventState expected;
  expected.resourceDiagnostics = resources;
  EXPECT_EQ(reducer.currentState(), expected);
  EXPECT_TRUE(copy.currentState().isStreaming);

  // Unlike a branch change, `reset` drops the resource diagnostics too.
  reducer.reset();
  EXPECT_EQ(reducer.currentState(), AgentRuntimeEventState{});
  reducer.apply(AgentEvent::resourceDiagnosticsUpdated(ResourceDiagnosticsUpdated{resources}));
  // An update replaces the list instead of adding to it, so an empty one clears it.
  reducer.apply(AgentEvent::resourceDiagnosticsUpdated(ResourceDiagnosticsUpdated{}));
  EXPECT_TRUE(reducer.currentState().resourceDiagnostics.empty());
}

TEST(AgentRuntimeEventReducer, ReplayedLaterTurnClearsAnEarlierFailure) {
  const auto failed = turnEndedEvent(TurnEndReason::failed(AgentFailure::provider("down", 503)));
  const auto prompted = AgentEvent::prompted(Prompted{TurnID{"T2"}, std::nullopt, {}});
  const auto completed = turnEndedEvent(TurnEndReason::completed());
  // Only durable events, as when a branch is replayed from the event log.
  EXPECT_EQ(fold({failed, completed}).diagnostic, std::nullopt);
  // The prompt alone must clear the old failure, with no `turnStarted` in the list to do it.
  EXPECT_EQ(fold({failed, prompted}).diagnostic, std::nullopt);
  // A failure after the prompt has to be reported again, so clearing is not a lasting state.
  EXPECT_EQ(fold({failed, prompted, failed}).diagnostic->source, Source::turn);
}

TEST(AgentEventStreamItem, GivesTheEventOfEitherCase) {
  const auto event = turnStartedEvent();
  // The entry holds a different event from the delta, so `event()` can't pass by reading the wrong
  // case.
  AgentEventEntry entry;
  entry.id = AgentEventID{"e"};
  entry.event = AgentEvent::turnSettled();
  const auto durable = AgentEventStreamItem::durable(entry);
  const auto delta = AgentEventStreamItem::delta(event);
  // Asserted, because the next line dereferences the pointer.
  ASSERT_NE(durable.entryIf(), nullptr);
  EXPECT_EQ(durable.entryIf()->id, AgentEventID{"e"});
  EXPECT_EQ(durable.event(), AgentEvent::turnSettled());
  EXPECT_EQ(delta.entryIf(), nullptr);
  EXPECT_EQ(delta.event(), event);

  auto [sender, receiver] = platform::Channel<AgentEventStreamItem>::make();
  StartedEventStream started{{entry}, std::move(receiver)};
  // Both ends of the channel are used on this one thread, so the item is sent first and is already
  // waiting when `receive` is called.
  EXPECT_TRUE(sender.send(delta));
  EXPECT_EQ(started.live.receive()->event(), event);
  EXPECT_EQ(started.history.size(), 1u);
}

}  // namespace
}  // namespace brivel::agent
