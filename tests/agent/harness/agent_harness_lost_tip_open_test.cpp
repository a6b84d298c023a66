// The event the history's tip stands at lost from the log (its line zeroed by a power cut, or
// gone whole) while the log holds the rest: the next open is no failed read and no disagreement.
// The session opens at the history's tip, the model is sent its branch, the transcript shows the
// same, and the next turn goes on from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/history_store_test_support.hpp"

namespace brivel::agent {
namespace agent_harness_lost_tip_open_test {
namespace {

namespace fs = std::filesystem;
using harness_testing::HarnessFixture;

/// How the history's tip came to stand where it does.
enum class TipBy {
  /// Two turns, and nothing after.
  turns,
  /// Two turns, then a move back to the first reply.
  moveBack,
  /// A move back and a turn there, then a move back again to the second reply.
  moveReturn,
  /// Two turns, then the second retried.
  retry,
};
enum class EndLoss { zeroed, removed };

struct Shape {
  TipBy tipBy = TipBy::turns;
  /// A kill after the history stored the move and before the log did.
  bool isKilledMidMove = false;
  EndLoss loss = EndLoss::zeroed;
};

std::string nameOf(const Shape& shape) {
  std::string name;
  switch (shape.tipBy) {
    case TipBy::turns:
      name = "turns";
      break;
    case TipBy::moveBack:
      name = "move back";
      break;
    case TipBy::moveReturn:
      name = "move back and return";
      break;
    case TipBy::retry:
      name = "retry";
      break;
  }
  if (shape.isKilledMidMove) name += ", killed between the stores' moves";
  return name + (shape.loss == EndLoss::zeroed ? ", end zeroed" : ", end removed");
}

std::vector<Shape> shapes() {
  std::vector<Shape> all;
  for (const auto tipBy : {TipBy::turns, TipBy::moveBack, TipBy::moveReturn, TipBy::retry}) {
    for (const bool isKilled : {false, true}) {
      if (isKilled && (tipBy == TipBy::turns || tipBy == TipBy::retry)) continue;
      for (const auto loss : {EndLoss::zeroed, EndLoss::removed})
        all.push_back({tipBy, isKilled, loss});
    }
  }
  return all;
}

/// The id of the newest turn end of the log's branch.
std::optional<AgentEventID> newestTurnEnd(const std::vector<AgentEventEntry>& branch) {
  const auto end = std::find_if(branch.rbegin(), branch.rend(), [](const auto& entry) {
    return entry.event.template getIf<TurnEnded>() != nullptr;
  });
  if (end == branch.rend()) return std::nullopt;
  return end->id;
}

/// Zeroes or removes the event-log line that holds `eventId`.
void loseLineOf(const fs::path& sessionDir, const AgentEventID& eventId, EndLoss loss) {
  const auto member = "\"id\":\"" + eventId.rawValue + "\"";
  for (const auto& item : fs::directory_iterator(sessionDir / "events")) {
    if (item.path().extension() != ".jsonl") continue;
    auto bytes = history_testing::readBytes(item.path());
    const auto at = bytes.find(member);
    if (at == std::string::npos) continue;
    const auto start = bytes.rfind('\n', at) + 1;
    const auto length = bytes.find('\n', at) + 1 - start;
    if (loss == EndLoss::zeroed) {
      bytes.replace(start, length, std::string(length - 1, '\0') + "\n");
    } else {
      bytes.erase(start, length);
    }
    history_testing::writeBytes(item.path(), bytes);
    return;
  }
  FAIL() << "no line holds " << eventId.rawValue;
}

/// Sets the stored log's leaf back to `leaf`, as a kill before the log stored a move leaves it.
void undoLogMove(HarnessFixture& fixture, const std::optional<AgentEventID>& leaf) {
  AgentSessionMetadata session;
  session.id = AgentSessionID(fixture.managed.metadata.id);
  session.cwd = "/w";
  JSONLAgentEventLog log(fixture.sessionDir() / "events", session);
  log.setCurrentLeaf(leaf);
}

// Each shape, reopened with the tip's event lost: the open succeeds at the history's tip, what
// the model is sent and what the transcript shows agree, and both hold through the next turn
// and a further reopen.
TEST(AgentHarnessLostTipOpen, AnOpenAtATipWhoseEventTheLogLostShowsTheTipsBranch) {
  for (const auto& shape : shapes()) {
    SCOPED_TRACE(nameOf(shape));
    HarnessFixture fixture;
    for (const auto* reply : {"one", "two", "three", "four"}) {
      fixture.stream.add(testing::textReplyEvents(reply));
    }
    auto& harness = fixture.open();
    (void)harness->prompt("first");
    const auto firstEnd = newestTurnEnd(fixture.loggedBranch());
    (void)harness->prompt("second");
    const auto secondEnd = newestTurnEnd(fixture.loggedBranch());
    const auto branch = harness->session()->getBranch(std::nullopt);
    ASSERT_EQ(branch.size(), 4U);
    ASSERT_TRUE(firstEnd && secondEnd);

    std::vector<std::string> said = {"user: first", "assistant: one", "user: second",
                                     "assistant: two"};
    auto lostEnd = *secondEnd;
    std::optional<AgentEventID> logLeafBeforeMove;
    if (shape.tipBy == TipBy::moveBack) {
      logLeafBeforeMove = fixture.log->currentLeaf();
      (void)harness->navigateTree(branch[1].id(), {});
      said = {"user: first", "assistant: one"};
      lostEnd = *firstEnd;
    } else if (shape.tipBy == TipBy::moveReturn) {
      (void)harness->navigateTree(branch[1].id(), {});
      (void)harness->prompt("third");
      logLeafBeforeMove = fixture.log->currentLeaf();
      (void)harness->navigateTree(branch[3].id(), {});
    } else if (shape.tipBy == TipBy::retry) {
      harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
      harness->waitForIdle();
      said.back() = "assistant: three";
      const auto retryEnd = newestTurnEnd(fixture.loggedBranch());
      ASSERT_TRUE(retryEnd);
      lostEnd = *retryEnd;
    }
    const auto tip = harness->session()->getLeafId();
    ASSERT_EQ(harness_testing::modelContext(*harness), said);
    fixture.close();
    if (shape.isKilledMidMove) undoLogMove(fixture, logLeafBeforeMove);
    loseLineOf(fixture.sessionDir(), lostEnd, shape.loss);

    std::shared_ptr<AgentHarness>* reopened = nullptr;
    try {
      fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
      reopened = &fixture.open();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the open failed: " << error.what();
      continue;
    }
    EXPECT_EQ((*reopened)->session()->getLeafId(), tip);
    EXPECT_EQ(harness_testing::modelContext(**reopened), said);
    EXPECT_EQ(harness_testing::transcriptOf(fixture.loggedBranch()), said);

    const auto* next =
        shape.tipBy == TipBy::retry || shape.tipBy == TipBy::moveReturn ? "four" : "three";
    (void)(*reopened)->prompt("next");
    said.insert(said.end(), {"user: next", std::string("assistant: ") + next});
    EXPECT_EQ(harness_testing::modelContext(**reopened), said);
    EXPECT_EQ(harness_testing::transcriptOf(fixture.loggedBranch()), said);

    auto& again = fixture.reopen();
    EXPECT_EQ(harness_testing::modelContext(*again), said);
    EXPECT_EQ(harness_testing::transcriptOf(fixture.loggedBranch()), said);
  }
}

}  // namespace
}  // namespace agent_harness_lost_tip_open_test
}  // namespace brivel::agent
