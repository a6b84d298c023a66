#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_manager.hpp"

// Two windows' harnesses over one stored session: the one that opens second only reads until
// the first has gone, then takes the stores over at its next operation. Whoever follows its
// live stream must then see what the first one stored, before what the second one goes on with.
namespace brivel::agent {
namespace agent_harness_take_over_test {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;

/// One window's harness over its own opening of the session's two stores. A lock belongs to
/// the open file, so two of these exclude each other as two processes do.
std::shared_ptr<AgentHarness> openAgain(HarnessFixture& fixture) {
  auto options = fixture.options();
  auto history = std::make_shared<SegmentedAgentHistoryStore>(
      fixture.sessionDir() / "agent-history", fixture.managed.metadata);
  options.session = std::make_shared<SessionManager>(history, fixture.managed.metadata);
  AgentSessionMetadata logSession;
  logSession.id = AgentSessionID(fixture.managed.metadata.id);
  options.eventLog =
      std::make_shared<JSONLAgentEventLog>(fixture.sessionDir() / "events", logSession);
  return AgentHarness::create(std::move(options));
}

std::string promptText(const Prompted& prompted) {
  std::vector<ContentBlock> blocks;
  for (const auto& item : prompted.content) blocks.push_back(item.toContentBlock());
  return harness_testing::firstText(blocks);
}

/// The prompts a follower of `harness` shows, merging its stream as a transcript does: the
/// history first, a durable item it does not hold yet after it, and on a branch change the
/// newest entries of the branch the change names in place of everything shown.
std::vector<std::string> followedPrompts(AgentHarness& harness, const EventRecorder& recorder) {
  auto shown = recorder.history();
  for (const auto& item : recorder.items()) {
    if (const auto* entry = item.entryIf()) {
      const bool isShown =
          std::any_of(shown.begin(), shown.end(),
                      [&](const AgentEventEntry& held) { return held.id == entry->id; });
      if (!isShown) shown.push_back(*entry);
    } else if (const auto* change = item.event().getIf<BranchChanged>()) {
      shown = harness.loadLatestDurables(change->to, 1000);
    }
  }
  std::vector<std::string> prompts;
  for (const auto& entry : shown) {
    if (const auto* prompted = entry.event.getIf<Prompted>()) {
      prompts.push_back(promptText(*prompted));
    }
  }
  return prompts;
}

// B opens the session while A holds it, and its window follows B's stream. A answers a prompt
// (or none) and closes; B's next prompt takes the stores over. B's follower then shows A's turn,
// in order, before B's prompt, and each once.
TEST(AgentHarnessTakeOver, FollowersOfTheTakerShowWhatTheOtherWindowStored) {
  for (const bool isAPrompted : {true, false}) {
    SCOPED_TRACE(isAPrompted ? "A answers a prompt" : "A stores nothing");
    HarnessFixture fixture;
    fixture.stream.add(testing::textReplyEvents("one"));
    (void)fixture.open()->prompt("first");
    fixture.close();

    auto a = openAgain(fixture);
    auto b = openAgain(fixture);
    EventRecorder follower(b->eventStream(100));
    std::vector<std::string> expected{"first"};
    if (isAPrompted) {
      fixture.stream.add(testing::textReplyEvents("from A"));
      (void)a->prompt("A1");
      expected.emplace_back("A1");
    }
    a.reset();

    fixture.stream.add(testing::textReplyEvents("from B"));
    (void)b->prompt("B1");
    follower.catchUp(*b);
    expected.emplace_back("B1");
    EXPECT_EQ(followedPrompts(*b, follower), expected);
    // Told once, first, and the stream goes on: B's turn streams after it whole.
    const auto items = follower.items();
    ASSERT_FALSE(items.empty());
    const auto* change = items.front().event().getIf<BranchChanged>();
    ASSERT_NE(change, nullptr) << ::testing::PrintToString(follower.names());
    EXPECT_EQ(change->reason, BranchChangeReason::takeOver);
    const auto names = follower.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "branchChanged"), 1);
    EXPECT_NE(std::find(names.begin(), names.end(), "contentDelta"), names.end());
    // What B stored follows on from A's turn in the stores too.
    std::vector<std::string> stored;
    for (const auto& entry : b->loadLatestDurables(std::nullopt, 1000)) {
      if (const auto* prompted = entry.event.getIf<Prompted>()) {
        stored.push_back(promptText(*prompted));
      }
    }
    EXPECT_EQ(stored, expected);
  }
}

}  // namespace agent_harness_take_over_test
}  // namespace brivel::agent
