// A line of the event log's newer segment whose id was changed in place to an older entry's (a
// flipped id, or a restored or merged segment file), in a session with a retry, read through
// the harness after the person moved back to the first reply and went on there: the transcript
// reads that branch whole and a page at a time alike, at every later open, and the model is sent
// the same turns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "support/sampled_table.hpp"

namespace brivel::agent {
namespace agent_harness_swapped_id_test {
namespace {

namespace fs = std::filesystem;
using harness_testing::HarnessFixture;

// Few enough entries a segment that the four turns fill two or more.
constexpr int64_t kSegmentSize = 12;

/// One line of a segment file: the file, the line's bytes without its line feed, and its id.
struct LogLine {
  fs::path file;
  std::string text;
  std::string id;
};

std::vector<LogLine> linesOf(const fs::path& file) {
  std::vector<LogLine> lines;
  const auto bytes = history_testing::readBytes(file);
  for (std::size_t start = 0; start < bytes.size();) {
    const auto end = bytes.find('\n', start);
    auto text = bytes.substr(start, end - start);
    const auto at = text.rfind("},\"id\":\"");
    if (at != std::string::npos) {
      const auto idStart = at + 8;
      lines.push_back({file, text, text.substr(idStart, text.find('"', idStart) - idStart)});
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<fs::path> segmentFiles(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(root)) {
    if (item.path().extension() == ".jsonl") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// Replaces the id of the line `line` in its file with `id`.
void giveLineTheId(const LogLine& line, const std::string& id) {
  auto bytes = history_testing::readBytes(line.file);
  auto changed = line.text;
  const auto idStart = changed.rfind("},\"id\":\"") + 8;
  changed.replace(idStart, line.id.size(), id);
  bytes.replace(bytes.find(line.text), line.text.size(), changed);
  history_testing::writeBytes(line.file, bytes);
}

/// Opens the fixture's stored session with segments of kSegmentSize entries.
std::shared_ptr<AgentHarness>& openSmallSegments(HarnessFixture& fixture) {
  fixture.harness.reset();
  fixture.log.reset();
  if (!fixture.managed.manager) {
    fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
  }
  AgentSessionMetadata session;
  session.id = AgentSessionID(fixture.managed.metadata.id);
  session.cwd = "/w";
  fixture.log =
      std::make_shared<JSONLAgentEventLog>(fixture.sessionDir() / "events", session, kSegmentSize);
  fixture.harness = AgentHarness::create(fixture.options());
  return fixture.harness;
}

/// The transcript of the harness's branch read newest first `pageSize` entries at a time, or the
/// error a read threw.
std::vector<std::string> pagedTranscript(AgentHarness& harness, int64_t pageSize) {
  std::vector<AgentEventEntry> entries;
  try {
    auto page = harness.loadLatestDurables(std::nullopt, pageSize);
    for (int pages = 0; !page.empty(); ++pages) {
      if (pages > 1000) return {"(paging never ends)"};
      entries.insert(entries.begin(), page.begin(), page.end());
      page = harness.loadDurablesBefore(page.front().id, pageSize);
    }
  } catch (const std::exception& error) {
    return {std::string("(read failed: ") + error.what() + ")"};
  }
  return harness_testing::transcriptOf(entries);
}

void expectTheBranchEveryWay(AgentHarness& harness, const std::vector<std::string>& said) {
  EXPECT_EQ(harness_testing::modelContext(harness), said);
  for (const int64_t pageSize : {1000, 1, 3, 7}) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    EXPECT_EQ(pagedTranscript(harness, pageSize), said);
  }
}

// q1, q2, a retry of q2 and q3, over two segments or more; then one line of the newest
// segment given the id of an entry of an older one, and, after a reopen, a move back to q1's
// reply and a new prompt q4 there. Every pair of such a line and such an id.
TEST(AgentHarnessSwappedId, ALineGivenAnOlderEntrysIdLeavesTheBranchReadableEveryWay) {
  // The pairs, found on a history written once: its lines by segment.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t newestLines = 0;
  {
    HarnessFixture probe;
    for (const auto* reply : {"one", "two", "two again", "three"}) {
      probe.stream.add(testing::textReplyEvents(reply));
    }
    auto& harness = openSmallSegments(probe);
    (void)harness->prompt("q1");
    (void)harness->prompt("q2");
    harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
    harness->waitForIdle();
    (void)harness->prompt("q3");
    probe.close();
    const auto files = segmentFiles(probe.sessionDir() / "events");
    ASSERT_GE(files.size(), 2U);
    newestLines = linesOf(files.back()).size();
    std::size_t olderLines = 0;
    for (std::size_t index = 0; index + 1 < files.size(); ++index) {
      olderLines += linesOf(files[index]).size();
    }
    for (std::size_t line = 0; line < newestLines; ++line) {
      for (std::size_t older = 0; older < olderLines; ++older) pairs.emplace_back(line, older);
    }
  }
  for (const auto position : test_support::sampledPositions(pairs.size(), 6, 89)) {
    const auto [lineIndex, olderIndex] = pairs[position];
    SCOPED_TRACE("line " + std::to_string(lineIndex) + " of the newest segment given the id of " +
                 "older entry " + std::to_string(olderIndex));
    HarnessFixture fixture;
    for (const auto* reply : {"one", "two", "two again", "three", "four", "five"}) {
      fixture.stream.add(testing::textReplyEvents(reply));
    }
    auto& harness = openSmallSegments(fixture);
    (void)harness->prompt("q1");
    const auto firstReply = harness->session()->getBranch(std::nullopt).at(1).id();
    (void)harness->prompt("q2");
    harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
    harness->waitForIdle();
    (void)harness->prompt("q3");
    fixture.close();

    const auto files = segmentFiles(fixture.sessionDir() / "events");
    ASSERT_GE(files.size(), 2U);
    std::vector<LogLine> older;
    for (std::size_t index = 0; index + 1 < files.size(); ++index) {
      const auto lines = linesOf(files[index]);
      older.insert(older.end(), lines.begin(), lines.end());
    }
    const auto newest = linesOf(files.back());
    ASSERT_EQ(newest.size(), newestLines);
    giveLineTheId(newest.at(lineIndex), older.at(olderIndex).id);

    auto& reopened = openSmallSegments(fixture);
    try {
      (void)reopened->navigateTree(firstReply, {});
      (void)reopened->prompt("q4");
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the move or the prompt failed: " << error.what();
      continue;
    }
    const std::vector<std::string> said = {"user: q1", "assistant: one", "user: q4",
                                           "assistant: four"};
    expectTheBranchEveryWay(*reopened, said);
    auto& again = openSmallSegments(fixture);
    expectTheBranchEveryWay(*again, said);
    (void)again->prompt("q5");
    auto after = said;
    after.insert(after.end(), {"user: q5", "assistant: five"});
    expectTheBranchEveryWay(*again, after);
  }
}

}  // namespace
}  // namespace agent_harness_swapped_id_test
}  // namespace brivel::agent
