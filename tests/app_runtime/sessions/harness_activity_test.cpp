/*
 * Replays what a reader followed before it fell behind, then checks which activity it shows after
 * catching up. Each case feeds the followed items to a HarnessActivity, rebuilds a state from the
 * stored branch through the reducer, passes in the harness's operation state with catchUp, and
 * reads both flags from over. An ending event then goes to the reducer and the activity alike,
 * after which neither flag may remain set. The helpers ahead of the test build the stored entries,
 * the live events and the operation states that the table combines.
 */
#include "app_runtime/sessions/harness_activity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_runtime_event_reducer.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/harness/operation_state.hpp"
#include "agent/messages/mailbox_message.hpp"

namespace brivel::runtime {
namespace harness_activity_test {

using agent::AgentEvent;
using agent::AgentEventEntry;
using agent::AgentEventStreamItem;

// Sets just the id and the event. The test hands the reducer entry.event alone, so on the branch
// side the id serves as a label.
AgentEventEntry storedAs(const std::string& id, AgentEvent event) {
  AgentEventEntry entry;
  entry.id = agent::AgentEventID(id);
  entry.event = std::move(event);
  return entry;
}

// A bare event, not a stored entry: the table uses it as a followed delta and never puts it in a
// branch, so a rebuilt state learns nothing of a compaction's start.
AgentEvent compactionStart() {
  return AgentEvent::compactStarted(agent::CompactStarted{
      agent::CompactID("compact"), agent::LLMCallID("call"), {}, agent::CompactReason::manual});
}

// The stored end of a compaction, as `id`.
AgentEventEntry compactionEnd(const std::string& id) {
  // Carries the same compact and call ids as compactionStart, so both describe one compaction. The
  // range covers the single entry "p", the prompt that opens each branch in the table.
  return storedAs(id, AgentEvent::compactCompleted(agent::CompactCompleted{
                          agent::CompactID("compact"), agent::LLMCallID("call"),
                          agent::EventRange{agent::AgentEventID("p"), agent::AgentEventID("p")},
                          "A summary."}));
}

// The stored end of a compaction that failed with `failure` (cancelled: stopped), as `id`.
AgentEventEntry compactionFailure(const std::string& id, agent::AgentFailure failure) {
  // The compact id differs from the one in compactionStart and the call id is absent, so a failure
  // cannot be paired with its start by id in these cases.
  return storedAs(id, AgentEvent::compactFailed(agent::CompactFailed{
                          agent::CompactID("compact:failed"), std::nullopt, std::move(failure)}));
}

// The entry id and the turn id are separate: "p" with "t0" and "q" with "t1" are two prompts of
// two different turns.
AgentEventEntry promptOf(const std::string& id, const std::string& turn) {
  return storedAs(id, AgentEvent::prompted(agent::Prompted{agent::TurnID(turn), "m", {}}));
}

// A setting the compaction stores as it closes, held back while it ran.
AgentEventEntry heldBackSetting(const std::string& id) {
  return storedAs(
      id, AgentEvent::reasoningChanged(agent::ReasoningChanged{agent::ReasoningLevel::high}));
}

// Lets a branch show a turn that a job's message set off, with no prompt entry of its own.
AgentEventEntry mailboxDelivery(const std::string& id) {
  return storedAs(id, agent::mailboxEvent(agent::MailboxMessage::fromText(
                          agent::MailboxContent::Kind::job("build"), "The build passed.")));
}

agent::OperationState running(bool isCompaction) {
  agent::OperationState operation;
  // A live operation needs both a cleared idle flag and an id; isCompaction alone then tells a
  // compaction from a turn.
  operation.idle = false;
  operation.liveOperationId = "operation";
  operation.isCompaction = isCompaction;
  return operation;
}

// A compaction that has told its end and is being closed.
agent::OperationState closingCompaction() {
  // Still live and not idle, since it builds on running(true); the cases that use it nevertheless
  // expect both flags to be false.
  auto operation = running(true);
  operation.hasCompactionEnded = true;
  return operation;
}

const auto kProviderFailure = agent::AgentFailure::provider("The summary failed.", 500);

// What a reader that fell behind shows after catching up, from what it had followed before, the
// branch it rebuilds its state from and what the harness runs then; and that the event ending
// what it shows running lowers the flag.
TEST(HarnessActivity, CatchUpShowsWhatRunsAsWhatItIs) {
  const struct {
    const char* name;
    // Starts come as deltas and ends as durable items; an end found in the branch but not here is
    // one the reader missed.
    std::vector<AgentEventStreamItem> followed;
    std::vector<AgentEventEntry> branch;
    // Decides where the history cannot: a followed start with a failure "e" in the branch shows
    // nothing under closingCompaction(), but a compaction under running(true).
    agent::OperationState operation;
    // At most one of the two flags is expected in a case: streaming with running(false),
    // compacting with running(true).
    bool isStreaming;
    bool isCompacting;
  } cases[] = {
      {"nothing runs", {}, {promptOf("p", "t0")}, {}, false, false},
      {"a turn begun unseen", {}, {promptOf("p", "t0")}, running(false), true, false},
      {"a compaction begun unseen", {}, {promptOf("p", "t0")}, running(true), false, true},
      {"a compaction seen to begin",
       {AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0")},
       running(true),
       false,
       true},
      {"a compaction whose end was missed, closing",
       {AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0"), compactionEnd("e"), heldBackSetting("s")},
       closingCompaction(),
       false,
       false},
      {"a compaction whose end was seen, closing",
       {AgentEventStreamItem::delta(compactionStart()),
        AgentEventStreamItem::durable(compactionEnd("e"))},
       {promptOf("p", "t0"), compactionEnd("e"), heldBackSetting("s")},
       closingCompaction(),
       false,
       false},
      {"a failed compaction whose end was missed, closing",
       {AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0"), compactionFailure("e", kProviderFailure)},
       closingCompaction(),
       false,
       false},
      {"a compaction seen to begin after one seen to end",
       {AgentEventStreamItem::delta(compactionStart()),
        AgentEventStreamItem::durable(compactionEnd("e")),
        AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0"), compactionEnd("e")},
       running(true),
       false,
       true},
      {"a compaction begun unseen after a turn after a compaction",
       {AgentEventStreamItem::delta(compactionStart()),
        AgentEventStreamItem::durable(compactionEnd("e"))},
       {promptOf("p", "t0"), compactionEnd("e"), promptOf("q", "t1")},
       running(true),
       false,
       true},
      // The branch ends with the first one's end either way: it is not the running one's.
      {"a compaction begun unseen after one seen to fail",
       {AgentEventStreamItem::delta(compactionStart()),
        AgentEventStreamItem::durable(compactionFailure("e", kProviderFailure))},
       {promptOf("p", "t0"), compactionFailure("e", kProviderFailure)},
       running(true),
       false,
       true},
      {"a compaction begun unseen after one seen to be stopped",
       {AgentEventStreamItem::delta(compactionStart()),
        AgentEventStreamItem::durable(compactionFailure("e", agent::AgentFailure::cancelled()))},
       {promptOf("p", "t0"), compactionFailure("e", agent::AgentFailure::cancelled())},
       running(true),
       false,
       true},
      {"a compaction begun unseen after one whose failure was missed",
       {AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0"), compactionFailure("e", kProviderFailure)},
       running(true),
       false,
       true},
      {"a compaction begun unseen after a stored failed one",
       {},
       {promptOf("p", "t0"), compactionFailure("e", kProviderFailure), heldBackSetting("s")},
       running(true),
       false,
       true},
      {"a mailbox turn begun unseen after a missed compaction end",
       {AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0"), compactionEnd("e"), heldBackSetting("s"), mailboxDelivery("m")},
       running(false),
       true,
       false},
      {"a mailbox turn that stored nothing yet after a missed compaction end",
       {AgentEventStreamItem::delta(compactionStart())},
       {promptOf("p", "t0"), compactionEnd("e"), heldBackSetting("s")},
       running(false),
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessActivity activity;
    // Must come before catchUp, which is to judge the operation against what this reader had
    // already seen.
    for (const auto& item : c.followed) activity.follow(item);
    agent::AgentRuntimeEventReducer reducer;
    for (const auto& entry : c.branch) reducer.apply(entry.event);
    activity.catchUp(c.operation);
    const auto shown = activity.over(reducer.currentState());
    EXPECT_EQ(shown.isStreaming, c.isStreaming);
    EXPECT_EQ(shown.isCompacting, c.isCompacting);

    // A compaction is ended by a stored entry under "f", an id the table does not use. The other
    // cases get a settled turn, which must also leave the flags down where nothing was shown
    // running.
    const auto end = c.isCompacting ? AgentEventStreamItem::durable(compactionEnd("f"))
                                    : AgentEventStreamItem::delta(AgentEvent::turnSettled());
    reducer.apply(end.event());
    // No second catchUp follows, so the flag has to fall through the followed event and the
    // reduced state alone.
    activity.follow(end);
    const auto ended = activity.over(reducer.currentState());
    EXPECT_FALSE(ended.isStreaming);
    EXPECT_FALSE(ended.isCompacting);
  }
}

}  // namespace harness_activity_test
}  // namespace brivel::runtime
