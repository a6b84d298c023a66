// A history line damaged and joined past at one open, then, after turns and a kill that left
// the index without their records, another lost at a later open: the model is sent every turn
// but the two lost prompts, at every later prompt, not only the turns before the older damage.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/stored_index_files.hpp"

namespace brivel::agent {
namespace agent_harness_later_history_loss_test {
namespace {

namespace fs = std::filesystem;
using harness_testing::HarnessFixture;

enum class LaterIndex { leftByAKill, gone };

/// Zeroes, or removes whole, the history line that holds the user's prompt `text`.
void loseHistoryLineOf(const fs::path& historyRoot, const std::string& text, bool isRemoved) {
  const auto member = "\"text\":\"" + text + "\"";
  for (const auto& item : fs::directory_iterator(historyRoot)) {
    if (item.path().extension() != ".jsonl") continue;
    auto bytes = history_testing::readBytes(item.path());
    const auto at = bytes.find(member);
    if (at == std::string::npos) continue;
    const auto start = bytes.rfind('\n', at) + 1;
    const auto length = bytes.find('\n', at) + 1 - start;
    if (isRemoved) {
      bytes.erase(start, length);
    } else {
      bytes.replace(start, length, std::string(length - 1, '\0') + "\n");
    }
    history_testing::writeBytes(item.path(), bytes);
    return;
  }
  FAIL() << "no history line holds " << text;
}

// The shape: linear p1…r4, p2 zeroed and joined past at one open, p4 removed whole after
// a kill (its record never written) or with the index files gone.
TEST(AgentHarnessLaterHistoryLoss, TheModelIsSentEveryTurnButTheLostPrompts) {
  for (const auto laterIndex : {LaterIndex::leftByAKill, LaterIndex::gone}) {
    SCOPED_TRACE(laterIndex == LaterIndex::leftByAKill ? "index left by a kill" : "index gone");
    HarnessFixture fixture;
    for (const auto* reply : {"r1", "r2", "r3", "r4", "r5"}) {
      fixture.stream.add(testing::textReplyEvents(reply));
    }
    const auto root = FileSessionLibrary::agentHistoryRoot(*fixture.managed.metadata.filePath);
    (void)fixture.open()->prompt("p1");
    (void)fixture.harness->prompt("p2");
    fixture.close();
    loseHistoryLineOf(root, "p2", false);
    fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
    auto& harness = fixture.open();
    (void)harness->prompt("p3");
    (void)harness->prompt("p4");
    const auto indexAtKill = history_testing::readIndexFiles(root);
    const auto manifestAtKill = history_testing::readBytes(root / "manifest.json");
    fixture.close();
    history_testing::writeBytes(root / "manifest.json", manifestAtKill);
    history_testing::writeIndexFiles(root, laterIndex == LaterIndex::leftByAKill
                                               ? indexAtKill
                                               : history_testing::StoredIndexFiles{});
    loseHistoryLineOf(root, "p4", true);

    fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
    auto& reopened = fixture.open();
    std::vector<std::string> said = {"user: p1", "assistant: r1", "assistant: r2",
                                     "user: p3", "assistant: r3", "assistant: r4"};
    EXPECT_EQ(harness_testing::modelContext(*reopened), said);
    (void)reopened->prompt("p5");
    said.insert(said.end(), {"user: p5", "assistant: r5"});
    EXPECT_EQ(harness_testing::modelContext(*reopened), said);
    EXPECT_EQ(harness_testing::modelContext(*fixture.reopen()), said);
  }
}

}  // namespace
}  // namespace agent_harness_later_history_loss_test
}  // namespace brivel::agent
