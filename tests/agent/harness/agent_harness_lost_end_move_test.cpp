// A turn's end line lost (zeroed by a power cut, or gone whole) on a branch the person left:
// moving back to that branch's last reply is no failed write. The log's leaf goes to the
// newest event of the reply it still holds, and the reply shows again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/history_store_test_support.hpp"

namespace brivel::agent {
namespace agent_harness_lost_end_move_test {
namespace {

namespace fs = std::filesystem;
using harness_testing::HarnessFixture;

enum class LeftBy { moveBack, retry };
enum class EndLoss { zeroed, removed };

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

// Left by a move back (and a turn on the new branch) or by a retry, its end line lost, then
// reopened: the move back to the left reply succeeds at the first attempt, the model is sent
// that branch, the transcript shows it, and both hold after a reopen and a further turn.
TEST(AgentHarnessLostEnd, AMoveToALeftReplyWhoseTurnEndWasLostShowsTheReply) {
  for (const auto leftBy : {LeftBy::moveBack, LeftBy::retry}) {
    for (const auto loss : {EndLoss::zeroed, EndLoss::removed}) {
      SCOPED_TRACE(std::string(leftBy == LeftBy::moveBack ? "moved back" : "retried") + ", end " +
                   (loss == EndLoss::zeroed ? "zeroed" : "removed"));
      HarnessFixture fixture;
      for (const auto* reply : {"one", "two", "three", "four"}) {
        fixture.stream.add(testing::textReplyEvents(reply));
      }
      auto& harness = fixture.open();
      (void)harness->prompt("first");
      (void)harness->prompt("second");
      const auto left = harness->session()->getBranch(std::nullopt);
      ASSERT_EQ(left.size(), 4U);
      const auto leftReply = left[3].id();
      const auto leftLog = fixture.loggedBranch();
      const auto end = std::find_if(leftLog.rbegin(), leftLog.rend(), [](const auto& entry) {
        return entry.event.template getIf<TurnEnded>() != nullptr;
      });
      ASSERT_NE(end, leftLog.rend());
      if (leftBy == LeftBy::moveBack) {
        (void)harness->navigateTree(left[1].id(), {});
        (void)harness->prompt("third");
      } else {
        harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()),
                          CommandDelivery::enqueue);
        harness->waitForIdle();
      }
      fixture.close();
      loseLineOf(fixture.sessionDir(), end->id, loss);
      fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
      auto& reopened = fixture.open();

      const std::vector<std::string> said = {"user: first", "assistant: one", "user: second",
                                             "assistant: two"};
      try {
        (void)reopened->navigateTree(leftReply, {});
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the move failed: " << error.what();
        continue;
      }
      EXPECT_EQ(reopened->session()->getLeafId(), leftReply);
      EXPECT_EQ(harness_testing::modelContext(*reopened), said);
      EXPECT_EQ(harness_testing::transcriptOf(fixture.loggedBranch()), said);

      auto& again = fixture.reopen();
      EXPECT_EQ(again->session()->getLeafId(), leftReply);
      EXPECT_EQ(harness_testing::modelContext(*again), said);
      EXPECT_EQ(harness_testing::transcriptOf(fixture.loggedBranch()), said);
      (void)again->prompt("fourth");
      auto after = said;
      after.insert(after.end(), {"user: fourth", "assistant: four"});
      EXPECT_EQ(harness_testing::modelContext(*again), after);
      EXPECT_EQ(harness_testing::transcriptOf(fixture.loggedBranch()), after);
    }
  }
}

}  // namespace
}  // namespace agent_harness_lost_end_move_test
}  // namespace brivel::agent
