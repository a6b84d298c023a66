#include "app_runtime/sessions/harness_activity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/loop_event_translation.hpp"
#include "agent/harness/operation_state.hpp"
#include "agent/messages/mailbox_message.hpp"

namespace brivel::runtime {
namespace harness_activity_test {

using agent::AgentEvent;
using agent::AgentEventEntry;
using agent::AgentEventStreamItem;

AgentEventEntry storedAs(const std::string& id, AgentEvent event) {
  AgentEventEntry entry;
  entry.id = agent::AgentEventID(id);
  entry.event = std::move(event);
  return entry;
}

AgentEvent compactionStart() {
  return AgentEvent::compactStarted(agent::CompactStarted{
      agent::CompactID("compact"), agent::LLMCallID("call"), {}, agent::CompactReason::manual});
}

// The stored end of a compaction, as `id`.
AgentEventEntry compactionEnd(const std::string& id) {
  return storedAs(id, AgentEvent::compactCompleted(agent::CompactCompleted{
                          agent::CompactID("compact"), agent::LLMCallID("call"),
                          agent::EventRange{agent::AgentEventID("p"), agent::AgentEventID("p")},
                          "A summary."}));
}

AgentEventEntry promptOf(const std::string& id, const std::string& turn) {
  return storedAs(id, AgentEvent::prompted(agent::Prompted{agent::TurnID(turn), "m", {}}));
}

// A setting the compaction stores as it closes, held back while it ran.
AgentEventEntry heldBackSetting(const std::string& id) {
  return storedAs(
      id, AgentEvent::reasoningChanged(agent::ReasoningChanged{agent::ReasoningLevel::high}));
}

AgentEventEntry mailboxDelivery(const std::string& id) {
  return storedAs(id, agent::mailboxEvent(agent::MailboxMessage::fromText(
                          agent::MailboxContent::Kind::job("build"), "The build passed.")));
}

agent::OperationState running(bool isCompaction) {
  agent::OperationState operation;
  operation.idle = false;
  operation.liveOperationId = "operation";
  operation.isCompaction = isCompaction;
  return operation;
}

// What a reader that fell behind shows after catching up, from what it had followed before and
// what it reads then; and that the event ending what it shows running lowers the flag.
TEST(HarnessActivity, CatchUpShowsWhatRunsAsWhatItIs) {
  const struct {
    const char* name;
    std::vector<AgentEventStreamItem> followed;
    std::vector<AgentEventEntry> branch;
    agent::OperationState operation;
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
       running(true),
       false,
       false},
      {"a compaction whose end was seen, closing",
       {AgentEventStreamItem::delta(compactionStart()),
        AgentEventStreamItem::durable(compactionEnd("e"))},
       {promptOf("p", "t0"), compactionEnd("e"), heldBackSetting("s")},
       running(true),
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
    activity.rebuilt({promptOf("p", "t0")});
    for (const auto& item : c.followed) activity.follow(item);
    activity.catchUp(c.operation, c.branch);
    const auto shown = activity.over({});
    EXPECT_EQ(shown.isStreaming, c.isStreaming);
    EXPECT_EQ(shown.isCompacting, c.isCompacting);

    activity.follow(c.isCompacting ? AgentEventStreamItem::durable(compactionEnd("f"))
                                   : AgentEventStreamItem::delta(AgentEvent::turnSettled()));
    const auto ended = activity.over({});
    EXPECT_FALSE(ended.isStreaming);
    EXPECT_FALSE(ended.isCompacting);
  }
}

}  // namespace harness_activity_test
}  // namespace brivel::runtime
