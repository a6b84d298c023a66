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

/// The conversation a list of entries shows: "user: <text>" for each prompt, "end" for each
/// turn's end.
std::vector<std::string> conversationOf(const std::vector<AgentEventEntry>& entries) {
  std::vector<std::string> lines;
  for (const auto& entry : entries) {
    if (const auto* prompted = entry.event.getIf<Prompted>()) {
      lines.push_back("user: " + promptText(*prompted));
    } else if (entry.event.getIf<TurnEnded>()) {
      lines.emplace_back("end");
    }
  }
  return lines;
}

/// What a follower of `harness` shows, merging its stream as a transcript does: the history
/// first, a durable item it does not hold yet after it, and on a branch change the newest
/// entries of the branch the change names in place of everything shown.
std::vector<std::string> followedConversation(AgentHarness& harness,
                                              const EventRecorder& recorder) {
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
  return conversationOf(shown);
}

enum class WhatAStores {
  /// A turn, answered.
  turn,
  /// Nothing.
  nothing,
  /// A prompt whose turn never ends, as a window killed mid-turn leaves it: the take-over's
  /// settling ends it.
  openTurn,
};

// B opens the session while A holds it, and its window follows B's stream. A stores what the
// case says and closes; B's next prompt takes the stores over. B's follower then shows A's
// turn, in order, before B's prompt, and each once, the live stream going on meanwhile.
TEST(AgentHarnessTakeOver, FollowersOfTheTakerShowWhatTheOtherWindowStored) {
  const struct {
    const char* name;
    WhatAStores stored;
    std::vector<std::string> shown;
  } cases[] = {
      {"A answers a prompt",
       WhatAStores::turn,
       {"user: first", "end", "user: A1", "end", "user: B1", "end"}},
      {"A stores nothing", WhatAStores::nothing, {"user: first", "end", "user: B1", "end"}},
      {"A leaves a turn open",
       WhatAStores::openTurn,
       {"user: first", "end", "user: A1", "end", "user: B1", "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessFixture fixture;
    fixture.stream.add(testing::textReplyEvents("one"));
    (void)fixture.open()->prompt("first");
    fixture.close();

    auto a = openAgain(fixture);
    auto b = openAgain(fixture);
    EventRecorder follower(b->eventStream(100));
    if (c.stored == WhatAStores::turn) {
      fixture.stream.add(testing::textReplyEvents("from A"));
      (void)a->prompt("A1");
    } else if (c.stored == WhatAStores::openTurn) {
      (void)a->session()->appendMessage(testing::userText("A1"));
      (void)a->eventLog()->append(
          AgentEvent::prompted(Prompted{TurnID("turn-A1"), "m-A1", {AgentContent::text("A1")}}),
          std::nullopt);
    }
    a.reset();

    fixture.stream.add(testing::textReplyEvents("from B"));
    (void)b->prompt("B1");
    b->waitForIdle();
    follower.catchUp(*b);
    EXPECT_EQ(followedConversation(*b, follower), c.shown);
    EXPECT_EQ(conversationOf(b->loadLatestDurables(std::nullopt, 1000)), c.shown);
    // Told once, first, and the stream goes on: B's turn streams after it.
    const auto items = follower.items();
    const auto names = follower.names();
    const auto* change = items.empty() ? nullptr : items.front().event().getIf<BranchChanged>();
    EXPECT_TRUE(change && change->reason == BranchChangeReason::takeOver)
        << ::testing::PrintToString(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "branchChanged"), 1);
    EXPECT_NE(std::find(names.begin(), names.end(), "contentDelta"), names.end());
  }
}

}  // namespace agent_harness_take_over_test
}  // namespace brivel::agent
