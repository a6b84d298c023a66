#include "agent/harness/jsonl_agent_event_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/event_log_files.hpp"
#include "agent/harness/event_log_test_support.hpp"
#include "agent/io/events/prompted.hpp"
#include "agent/messages/stored_media_bytes.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"
#include "support/seccomp_filtered_process.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

using event_log_testing::eventLogFixture;
using history_testing::FileSizeLimit;
using history_testing::readBytes;
using history_testing::ScratchDirectory;
using history_testing::writeBytes;

AgentSessionMetadata eventLogSession(std::optional<std::string> title = std::nullopt) {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"s1"};
  session.cwd = "/w";
  session.title = std::move(title);
  return session;
}

AgentEvent levelEvent(ReasoningLevel level = ReasoningLevel::high) {
  return AgentEvent::reasoningChanged(ReasoningChanged{level});
}

std::vector<AgentEventID> idsOf(const std::vector<AgentEventEntry>& entries) {
  std::vector<AgentEventID> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

std::filesystem::path segmentFile(JSONLAgentEventLog& log, std::size_t index) {
  const auto manifest = log.loadManifest();
  return log.root() / *manifest.segments.at(index).path;
}

// The segment's complete lines as owned strings.
std::vector<std::string> segmentLines(JSONLAgentEventLog& log, std::size_t index) {
  const auto bytes = readBytes(segmentFile(log, index));
  const auto views = event_log_files::completeLines(bytes);
  return {views.begin(), views.end()};
}

// Appends `count` entries, each a root of its own branch; their ids, oldest first.
std::vector<AgentEventID> appendLevels(JSONLAgentEventLog& log, int count) {
  std::vector<AgentEventID> ids;
  for (int number = 0; number < count; ++number) {
    ids.push_back(log.append(levelEvent(), std::nullopt).id);
  }
  return ids;
}

template <class Call>
AgentEventLogError eventLogErrorOf(Call&& call) {
  try {
    call();
  } catch (const AgentEventLogError& error) {
    return error;
  }
  ADD_FAILURE() << "no AgentEventLogError";
  return AgentEventLogError::missingCurrentSegment();
}

TEST(JSONLAgentEventLog, NewLogWritesOnlyItsManifest) {
  const ScratchDirectory scratch;
  const auto root = scratch.path() / "events";
  JSONLAgentEventLog log(root, eventLogSession());
  EXPECT_EQ(readBytes(root / "manifest.json"), eventLogFixture("new_manifest.json"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
  EXPECT_EQ(log.currentLeaf(), std::nullopt);
  EXPECT_TRUE(log.loadLatestDurables(AgentEventID{"x"}, 0).empty());
  EXPECT_TRUE(log.loadDurablesBefore(AgentEventID{"x"}, 0).empty());
}

TEST(JSONLAgentEventLog, FirstAppendOpensSegmentZero) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  const auto entry = log.append(levelEvent(), std::nullopt);
  const auto manifest = log.loadManifest();
  ASSERT_EQ(manifest.segments.size(), 1u);
  const auto& segment = manifest.segments[0];
  EXPECT_EQ(*segment.path, "000000-" + segment.id.rawValue + ".jsonl");
  EXPECT_EQ(segment.entryCount, 1);
  EXPECT_EQ(segment.firstEventId, entry.id);
  EXPECT_EQ(segment.lastEventId, entry.id);
  EXPECT_EQ(manifest.session.currentLeaf, entry.id);
  EXPECT_EQ(manifest.session.currentSegmentId, segment.id);
  EXPECT_EQ(entry.parentId, std::nullopt);
  EXPECT_EQ(entry.segmentId, segment.id);

  const auto lines = segmentLines(log, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(R"({"createdAt":")"));
  EXPECT_TRUE(lines[0].ends_with(R"(","sequence":0,"sessionId":"s1","type":"header"})"));
  EXPECT_TRUE(
      lines[1].starts_with(R"({"event":{"reasoningChanged":{"_0":{"level":"high"}}},"id":")"));
  EXPECT_EQ(lines[1].find("parentId"), std::string_view::npos);
  EXPECT_TRUE(lines[1].ends_with(R"(Z","type":"entry"})"));
  const auto stored = std::get<AgentEventEntry>(decodeEventSegmentLine(lines[1]).record);
  EXPECT_EQ(stored.id, entry.id);
  EXPECT_EQ(stored.timestamp, entry.timestamp / 1000 * 1000);
}

TEST(JSONLAgentEventLog, FullSegmentIsClosedWithFooterBeforeTheNextOpens) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto first = log.append(levelEvent(), std::nullopt);
  const auto second = log.append(levelEvent(), std::nullopt);
  const auto third = log.append(levelEvent(), std::nullopt);
  EXPECT_EQ(third.parentId, second.id);

  const auto manifest = log.loadManifest();
  ASSERT_EQ(manifest.segments.size(), 2u);
  const auto& closed = manifest.segments[0];
  const auto& open = manifest.segments[1];
  EXPECT_EQ(open.sequence, 1);
  EXPECT_EQ(open.previousSegmentId, closed.id);
  EXPECT_EQ(manifest.session.currentSegmentId, open.id);

  const auto closedLines = segmentLines(log, 0);
  ASSERT_EQ(closedLines.size(), 4u);
  const auto footer =
      std::get<AgentEventSegmentFooter>(decodeEventSegmentLine(closedLines[3]).record);
  EXPECT_EQ(footer, (AgentEventSegmentFooter{closed.id, 2, first.id, second.id, footer.closedAt}));
  const auto openLines = segmentLines(log, 1);
  ASSERT_EQ(openLines.size(), 2u);
  const auto header =
      std::get<AgentEventSegmentHeader>(decodeEventSegmentLine(openLines[0]).record);
  EXPECT_EQ(header.previousSegmentId, closed.id);
  EXPECT_EQ(header.baseParentId, second.id);
  EXPECT_EQ(header.sequence, 1);

  EXPECT_EQ(idsOf(log.loadLatestDurables(third.id, 10)),
            (std::vector{first.id, second.id, third.id}));
}

// An append that hangs anywhere but under the entry stored just before it closes the segment and
// opens one whose header names its parent, the lasting record of where the branch moved; one
// that goes on from that entry, however it is asked for, stays in the open segment.
TEST(JSONLAgentEventLog, AnAppendUnderAnotherParentThanTheLastStoredOpensASegmentNamingIt) {
  struct Ids {
    AgentEventID a;
    AgentEventID b;
  };
  const struct {
    std::string name;
    std::function<std::vector<AgentEventEntry>(JSONLAgentEventLog&, const Ids&)> append;
    bool opensSegment;
  } cases[] = {
      {"a retry under A",
       [](auto& log, const Ids& ids) { return std::vector{log.append(levelEvent(), ids.a)}; },
       true},
      {"the leaf set back to A",
       [](auto& log, const Ids& ids) {
         log.setCurrentLeaf(ids.a);
         return std::vector{log.append(levelEvent(), std::nullopt)};
       },
       true},
      {"a batch after the leaf set back to A",
       [](auto& log, const Ids& ids) {
         log.setCurrentLeaf(ids.a);
         return log.appendAll({levelEvent(), levelEvent(ReasoningLevel::low)});
       },
       true},
      {"a new root",
       [](auto& log, const Ids&) {
         log.setCurrentLeaf(std::nullopt);
         return std::vector{log.append(levelEvent(), std::nullopt)};
       },
       true},
      {"under B, named",
       [](auto& log, const Ids& ids) { return std::vector{log.append(levelEvent(), ids.b)}; },
       false},
      {"the leaf set to B",
       [](auto& log, const Ids& ids) {
         log.setCurrentLeaf(ids.b);
         return std::vector{log.append(levelEvent(), std::nullopt)};
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    std::vector<AgentEventID> branch;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession());
      const Ids ids{log.append(levelEvent(), std::nullopt).id,
                    log.append(levelEvent(), std::nullopt).id};
      const auto appended = c.append(log, ids);
      if (appended.front().parentId)
        branch = idsOf(log.loadLatestDurables(*appended.front().parentId, 10));
      for (const auto& entry : appended) branch.push_back(entry.id);
      const auto manifest = log.loadManifest();
      ASSERT_EQ(manifest.segments.size(), c.opensSegment ? 2u : 1u);
      if (c.opensSegment) {
        const auto header = std::get<AgentEventSegmentHeader>(
            decodeEventSegmentLine(segmentLines(log, 1)[0]).record);
        EXPECT_EQ(header.baseParentId, appended.front().parentId);
        EXPECT_EQ(manifest.segments[0].entryCount, 2);
        EXPECT_EQ(manifest.segments[1].entryCount, static_cast<int64_t>(appended.size()));
        EXPECT_TRUE(segmentLines(log, 0).back().ends_with(R"("type":"footer"})"));
      }
    }
    // A writer opening the log again goes on in the segment the move opened.
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession());
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(branch.back(), 10)), branch);
    (void)reopened.append(levelEvent(), std::nullopt);
    EXPECT_EQ(reopened.loadManifest().segments.size(), c.opensSegment ? 2u : 1u);
  }
}

// A segment that holds no entry yet (its first append lost to a crash) takes an append under the
// base parent its header names, and opens the next for any other.
TEST(JSONLAgentEventLog, AnEmptySegmentTakesOnlyAnAppendUnderItsBase) {
  for (const bool isUnderBase : {true, false}) {
    SCOPED_TRACE(isUnderBase ? "under its base" : "under another entry");
    const ScratchDirectory scratch;
    AgentEventID a;
    AgentEventID b;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession());
      a = log.append(levelEvent(), std::nullopt).id;
      b = log.append(levelEvent(), std::nullopt).id;
      (void)log.append(levelEvent(), a);
      const auto opened = segmentFile(log, 1);
      writeBytes(opened, segmentLines(log, 1)[0] + "\n");
    }
    std::filesystem::remove(scratch.path() / "manifest.json");
    JSONLAgentEventLog log(scratch.path(), eventLogSession());
    ASSERT_EQ(log.currentLeaf(), a);
    const auto entry = log.append(levelEvent(), isUnderBase ? a : b);
    EXPECT_EQ(log.loadManifest().segments.size(), isUnderBase ? 2u : 3u);
    const auto expected = isUnderBase ? std::vector{a, entry.id} : std::vector{a, b, entry.id};
    EXPECT_EQ(idsOf(log.loadLatestDurables(entry.id, 10)), expected);
  }
}

// A batch is a chain under the leaf, split where a segment fills, in order and counted as
// single appends would be, whether it fits the open segment, fills it exactly, or spans two.
TEST(JSONLAgentEventLog, BatchChainsItsEventsAcrossSegments) {
  const struct {
    std::size_t before;
    std::size_t batch;
    std::vector<int64_t> counts;
  } cases[] = {{0, 2, {2}}, {1, 2, {3}}, {2, 1, {3}}, {1, 6, {3, 3, 1}}, {0, 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " then " << c.batch);
    const ScratchDirectory scratch;
    std::vector<AgentEventID> expected;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 3);
      for (std::size_t index = 0; index < c.before; ++index) {
        expected.push_back(log.append(levelEvent(), std::nullopt).id);
      }
      std::vector<AgentEvent> batch;
      for (std::size_t index = 0; index < c.batch; ++index) {
        batch.push_back(levelEvent(index % 2 == 0 ? ReasoningLevel::low : ReasoningLevel::high));
      }
      const auto stored = log.appendAll(batch);
      ASSERT_EQ(stored.size(), c.batch);
      for (std::size_t index = 0; index < stored.size(); ++index) {
        EXPECT_EQ(stored[index].event, batch[index]);
        EXPECT_EQ(stored[index].parentId,
                  expected.empty() ? std::nullopt : std::optional(expected.back()));
        expected.push_back(stored[index].id);
      }
      EXPECT_EQ(log.currentLeaf(),
                expected.empty() ? std::nullopt : std::optional(expected.back()));
    }
    // Read back by a new writer, which counts the lines from the segments.
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 3);
    std::vector<int64_t> counts;
    for (const auto& segment : reopened.loadManifest().segments)
      counts.push_back(segment.entryCount);
    EXPECT_EQ(counts, c.counts);
    if (expected.empty()) continue;
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(expected.back(), 100)), expected);
  }
}

TEST(JSONLAgentEventLog, SegmentSizeBelowOneCountsAsOne) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 0);
  (void)log.append(levelEvent(), std::nullopt);
  (void)log.append(levelEvent(), std::nullopt);
  EXPECT_EQ(log.loadManifest().segments.size(), 2u);
  EXPECT_EQ(segmentLines(log, 0).size(), 3u);
}

TEST(JSONLAgentEventLog, BranchesArePagedAlongTheirParents) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto a = log.append(levelEvent(), std::nullopt).id;
  const auto b = log.append(levelEvent(), std::nullopt).id;
  const auto c = log.append(levelEvent(), std::nullopt).id;
  log.setCurrentLeaf(a);
  const auto d = log.append(levelEvent(), std::nullopt).id;

  EXPECT_EQ(idsOf(log.loadLatestDurables(d, 10)), (std::vector{a, d}));
  EXPECT_EQ(idsOf(log.loadLatestDurables(c, 2)), (std::vector{b, c}));
  EXPECT_EQ(idsOf(log.loadLatestDurables(c, 10)), (std::vector{a, b, c}));
  EXPECT_EQ(idsOf(log.loadDurablesBefore(d, 10)), (std::vector{a}));
  EXPECT_EQ(idsOf(log.loadDurablesBefore(c, 1)), (std::vector{b}));
  EXPECT_TRUE(log.loadDurablesBefore(a, 5).empty());
  EXPECT_EQ(eventLogErrorOf([&] { (void)log.loadDurablesBefore(AgentEventID{"zz"}, 5); }),
            AgentEventLogError::missingEntry("zz"));
  EXPECT_EQ(eventLogErrorOf([&] { (void)log.loadLatestDurables(AgentEventID{"zz"}, 5); }),
            AgentEventLogError::missingEntry("zz"));

  log.setCurrentLeaf(std::nullopt);
  const auto root = log.append(levelEvent(), std::nullopt);
  EXPECT_EQ(root.parentId, std::nullopt);
  // A parent in no line joins the entry stored before its child: a read never fails for it.
  const auto orphan = log.append(levelEvent(), AgentEventID{"nowhere"});
  EXPECT_EQ(idsOf(log.loadLatestDurables(orphan.id, 5)), (std::vector{root.id, orphan.id}));
  EXPECT_EQ(idsOf(log.loadDurablesBefore(orphan.id, 5)), (std::vector{root.id}));
}

TEST(JSONLAgentEventLog, BranchesAreReadFromTheirStart) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto a = log.append(levelEvent(), std::nullopt).id;
  const auto b = log.append(levelEvent(), std::nullopt).id;
  const auto c = log.append(levelEvent(), std::nullopt).id;
  log.setCurrentLeaf(a);
  const auto d = log.append(levelEvent(ReasoningLevel::low), std::nullopt).id;
  const auto e = log.append(levelEvent(), std::nullopt).id;

  EXPECT_EQ(idsOf(log.loadEarliestDurables(e, 2)), (std::vector{a, d}));
  EXPECT_EQ(idsOf(log.loadEarliestDurables(c, 10)), (std::vector{a, b, c}));
  EXPECT_TRUE(log.loadEarliestDurables(c, 0).empty());
  EXPECT_EQ(idsOf(log.loadDurablesAfter(a, c, 1)), (std::vector{b}));
  EXPECT_EQ(idsOf(log.loadDurablesAfter(a, e, 10)), (std::vector{d, e}));
  EXPECT_TRUE(log.loadDurablesAfter(e, e, 10).empty());
  EXPECT_TRUE(log.loadDurablesAfter(b, e, 10).empty());  // b is on another branch
  // What a read from the start gives is what the full read decodes.
  EXPECT_EQ(log.loadEarliestDurables(e, 10), log.loadLatestDurables(e, 10));
  EXPECT_EQ(eventLogErrorOf([&] { (void)log.loadEarliestDurables(AgentEventID{"zz"}, 5); }),
            AgentEventLogError::missingEntry("zz"));
  const auto orphan = log.append(levelEvent(), AgentEventID{"nowhere"});
  EXPECT_EQ(idsOf(log.loadEarliestDurables(orphan.id, 5)), (std::vector{a, d, e, orphan.id}));
}

TEST(JSONLAgentEventLog, AReadFromTheStartDecodesOnlyTheSegmentsOfItsPage) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto ids = appendLevels(log, 7);
  // A line of a segment past the page that no longer decodes goes unnoticed: it is scanned for
  // its links only.
  const auto third = segmentFile(log, 2);
  const auto lines = segmentLines(log, 2);
  std::string damaged;
  for (const auto& line : lines) {
    damaged += line.find(ids[4].rawValue + "\",\"parentId") != std::string::npos
                   ? std::string(R"({"event":{"type":"bogus"},"id":")") + ids[4].rawValue +
                         R"(","parentId":")" + ids[3].rawValue +
                         R"(","sessionId":"s1","timestamp":"2026-01-01T00:00:00Z","type":"entry"})"
                   : line;
    damaged += "\n";
  }
  writeBytes(third, damaged);
  EXPECT_EQ(idsOf(log.loadEarliestDurables(ids.back(), 3)),
            (std::vector{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(log.skippedLine(), std::nullopt);
  // The page that holds it skips it, goes on to its full count and says so.
  EXPECT_EQ(idsOf(log.loadDurablesAfter(ids[2], ids.back(), 3)),
            (std::vector{ids[3], ids[5], ids[6]}));
  EXPECT_NE(log.skippedLine(), std::nullopt);
}

TEST(JSONLAgentEventLog, BranchesFoundFromManyTipsReadEachClosedSegmentOnce) {
  // A tree of four branches over segments of two: a-b-c-d-e-f, g-h-i under b, j-k under d, l
  // under a.
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto chain = [&](std::optional<AgentEventID> parent, int count) {
    std::vector<AgentEventID> ids;
    for (int number = 0; number < count; ++number) {
      ids.push_back(log.append(levelEvent(), parent).id);
      parent = ids.back();
    }
    return ids;
  };
  const auto trunk = chain(std::nullopt, 6);
  const auto second = chain(trunk[1], 3);
  const auto third = chain(trunk[3], 2);
  const auto fourth = chain(trunk[0], 1);
  const std::vector<std::vector<AgentEventID>> branches = {
      trunk,
      {trunk[0], trunk[1], second[0], second[1], second[2]},
      {trunk[0], trunk[1], trunk[2], trunk[3], third[0], third[1]},
      {trunk[0], fourth[0]}};
  std::mutex readsMutex;
  std::map<int64_t, int> readsBySequence;
  log.setBeforeSegmentRead([&](const AgentEventSegmentDescriptor& descriptor) {
    const std::scoped_lock lock(readsMutex);
    ++readsBySequence[descriptor.sequence];
  });
  const auto newestSequence = log.loadManifest().segments.back().sequence;

  const auto expectBranches = [&] {
    for (const auto& branch : branches) {
      const auto& tip = branch.back();
      SCOPED_TRACE(tip.rawValue);
      EXPECT_TRUE(log.loadDurablesAfter(tip, tip, 10).empty());  // finds without decoding
      const auto firstThree = static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, branch.size()));
      EXPECT_EQ(idsOf(log.loadEarliestDurables(tip, 3)),
                std::vector(branch.begin(), branch.begin() + firstThree));
      EXPECT_EQ(idsOf(log.loadDurablesAfter(branch.front(), tip, 10)),
                std::vector(branch.begin() + 1, branch.end()));
      // A reader that has found nothing before gives the same branch.
      JSONLAgentEventLog fresh(scratch.path(), eventLogSession(), 2);
      EXPECT_EQ(log.loadEarliestDurables(tip, 20), fresh.loadEarliestDurables(tip, 20));
    }
  };
  expectBranches();
  readsBySequence.clear();
  for (const auto& branch : branches) {
    EXPECT_TRUE(log.loadDurablesAfter(branch.back(), branch.back(), 10).empty());
  }
  // Once the closed segments were read, a new tip reads only the newest one, which can grow.
  EXPECT_EQ(readsBySequence, (std::map<int64_t, int>{{newestSequence, 4}}));

  // Of the segments closed since, each is read once; those read before are not read again.
  const auto fifth = chain(trunk[5], 3);
  readsBySequence.clear();
  EXPECT_TRUE(log.loadDurablesAfter(fifth[2], fifth[2], 10).empty());
  const auto nowNewest = log.loadManifest().segments.back().sequence;
  std::map<int64_t, int> onceEach;
  for (auto sequence = newestSequence; sequence <= nowNewest; ++sequence) onceEach[sequence] = 1;
  EXPECT_EQ(readsBySequence, onceEach);
  EXPECT_EQ(idsOf(log.loadDurablesAfter(trunk[4], fifth[2], 10)),
            (std::vector{trunk[5], fifth[0], fifth[1], fifth[2]}));
}

TEST(JSONLAgentEventLog, APageDeepInHistoryDecodesNoNewerSegment) {
  // The transcript pages back from the oldest entry it shows: that must not cost a decode of
  // all the history after it.
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto ids = appendLevels(log, 7);
  // A damaged line is noted only by a read that decodes its segment.
  const auto newest = segmentFile(log, 3);
  writeBytes(newest, readBytes(newest) + "{\"event\":\n");
  std::mutex readsMutex;
  std::map<int64_t, int> readsBySequence;
  log.setBeforeSegmentRead([&](const AgentEventSegmentDescriptor& descriptor) {
    const std::scoped_lock lock(readsMutex);
    ++readsBySequence[descriptor.sequence];
  });

  EXPECT_EQ(idsOf(log.loadDurablesBefore(ids[3], 10)), (std::vector{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(log.skippedLine(), std::nullopt);
  // The first page scans the closed segments' links once, for every page after, and finds the
  // entry's segment there: the newest is not opened.
  EXPECT_FALSE(readsBySequence.contains(3));
  readsBySequence.clear();
  EXPECT_EQ(idsOf(log.loadDurablesBefore(ids[5], 2)), (std::vector{ids[3], ids[4]}));
  // A later page opens the entry's segment to decode it and the segments its walk reads.
  EXPECT_EQ(readsBySequence, (std::map<int64_t, int>{{1, 1}, {2, 2}}));
}

// A page of the newest events or the error reading it, as a test compares them.
struct BranchRead {
  std::vector<AgentEventEntry> entries;
  std::optional<AgentEventLogError> error;
  bool operator==(const BranchRead&) const = default;
};

BranchRead latestDurablesOf(JSONLAgentEventLog& log, const AgentEventID& tip, int64_t count) {
  try {
    return {log.loadLatestDurables(tip, count), std::nullopt};
  } catch (const AgentEventLogError& error) {
    return {{}, error};
  }
}

// A prompt whose line is longer than the bytes a short page reads first.
AgentEvent longPrompt() {
  return AgentEvent::prompted(
      Prompted{TurnID{"T"}, "m", {AgentContent::text(std::string(200'000, 'p'))}});
}

// An entry line of the log with its id and parent replaced.
std::string withLinks(std::string line, const std::string& id, const AgentEventID& parent) {
  const auto replaceMember = [&](std::string_view key, const std::string& value) {
    const auto at = line.find("\"" + std::string(key) + "\":\"");
    EXPECT_NE(at, std::string::npos) << key;
    const auto valueAt = at + key.size() + 4;
    line.replace(valueAt, line.find('"', valueAt) - valueAt, value);
  };
  replaceMember("id", id);
  replaceMember("parentId", parent.rawValue);
  return line;
}

TEST(JSONLAgentEventLog, AShortPageFromASegmentsEndReadsAsTheWholeSegmentDoes) {
  // A short page is read from the last bytes of a segment; wherever those cannot tell, it must
  // still give what the whole segment's read gives: the newest `count` of the whole branch.
  constexpr int64_t kSegment = 8;
  const auto appendLine = [](const std::filesystem::path& file, const std::string& line) {
    writeBytes(file, readBytes(file) + line + "\n");
  };
  const struct {
    std::string name;
    int64_t count;
    // Changes the twelve-entry chain (two segments) and gives the tip to read from.
    std::function<AgentEventID(JSONLAgentEventLog&, const std::vector<AgentEventID>&)> prepare;
  } cases[] = {
      {"in the open segment", 3, [](auto&, const auto& ids) { return ids.back(); }},
      {"into the closed segment", 6, [](auto&, const auto& ids) { return ids.back(); }},
      {"from a leaf inside the closed segment", 2, [](auto&, const auto& ids) { return ids[3]; }},
      {"through a line longer than the bytes read", 3,
       [](auto& log, const auto&) {
         log.append(AgentEvent::prompted(Prompted{
                        TurnID{"T"}, "m", {AgentContent::text(std::string(200'000, 'p'))}}),
                    std::nullopt);
         return log.append(levelEvent(), std::nullopt).id;
       }},
      {"to a parent named with an escape", 2,
       [](auto& log, const auto&) { return log.append(levelEvent(), AgentEventID{"a\"b"}).id; }},
      {"past a damaged line", 3,
       [&](auto& log, const auto& ids) {
         appendLine(segmentFile(log, 1), "{\"event\":");
         return ids.back();
       }},
      {"to an entry whose later line wins", 3,
       [&](auto& log, const auto& ids) {
         auto line = segmentLines(log, 1).at(2);
         const auto level = line.find("\"high\"");
         line.replace(level, 6, "\"low\"");
         appendLine(segmentFile(log, 1), line);
         return ids.back();
       }},
      // The branch leaves the last bytes read through a long line: the cases below find what
      // decides in the bytes before them, or where the two meet.
      {"to an entry changed in a copy after a line longer than the bytes read", 4,
       [&](auto& log, const auto& ids) {
         log.append(longPrompt(), ids.back());
         auto line = segmentLines(log, 1).at(2);
         line.replace(line.find("\"high\""), 6, "\"low\"");
         appendLine(segmentFile(log, 1), line);
         return ids.back();
       }},
      {"through a long line followed by a line that is not its child", 3,
       [&](auto& log, const auto& ids) {
         const auto longLine = log.append(longPrompt(), ids.back()).id;
         const auto file = segmentFile(log, 1);
         appendLine(file, withLinks(segmentLines(log, 1).at(2), "a-line-given-its-id", ids[9]));
         appendLine(file, withLinks(segmentLines(log, 1).at(2), "the-tip", longLine));
         return AgentEventID{"the-tip"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), kSegment);
    std::vector<AgentEventID> ids{log.append(levelEvent(), std::nullopt).id};
    while (ids.size() < 12) ids.push_back(log.append(levelEvent(), ids.back()).id);
    const auto tip = c.prepare(log, ids);

    const auto page = latestDurablesOf(log, tip, c.count);
    // Reading more than a segment's worth reads segments whole.
    JSONLAgentEventLog reader(scratch.path(), eventLogSession(), kSegment);
    auto whole = latestDurablesOf(reader, tip, kSegment * 4);
    if (whole.entries.size() > static_cast<std::size_t>(c.count)) {
      whole.entries.erase(whole.entries.begin(), whole.entries.end() - c.count);
    }
    EXPECT_EQ(page, whole);
    EXPECT_EQ(log.skippedLine(), reader.skippedLine());
  }
}

TEST(JSONLAgentEventLog, AShortPageAfterEntriesOfMegabytesDecodesOnlyItsOwnLines) {
  // A reopened session asks for its newest few events many times over; entries of megabytes
  // among them (pasted logs) must not make each such read decode the whole segment.
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  log.append(levelEvent(), std::nullopt);
  std::vector<AgentEventID> ids;
  for (int number = 0; number < 3; ++number) {
    const std::string pasted(1'500'000, static_cast<char>('a' + number));
    ids.push_back(log.append(AgentEvent::prompted(Prompted{TurnID{"T"}, "m" + std::to_string(number),
                                                           {AgentContent::text(pasted)}}),
                             std::nullopt)
                      .id);
    ids.push_back(log.append(levelEvent(), std::nullopt).id);
  }
  // The first line's event no longer decodes; a read that decodes it notes it.
  const auto file = segmentFile(log, 0);
  auto bytes = readBytes(file);
  const auto at = bytes.find(R"({"reasoningChanged":)");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 20, R"({"reasoningChangeX":)");
  writeBytes(file, bytes);

  const auto page = log.loadLatestDurables(ids.back(), 4);
  EXPECT_EQ(idsOf(page), std::vector(ids.begin() + 2, ids.end()));
  EXPECT_EQ(page.at(2).event.getIf<Prompted>()->content.at(0).textIf()->size(), 1'500'000u);
  EXPECT_EQ(log.skippedLine(), std::nullopt) << "the page decoded the segment's first line";
  // A read that reaches it still notes it.
  EXPECT_EQ(log.loadLatestDurables(ids.back(), 100).size(), 6u);
  EXPECT_NE(log.skippedLine(), std::nullopt);
}

// What this thread has read of files so far, as the kernel counts it.
uint64_t bytesReadByThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no read count in /proc/thread-self/io";
  return 0;
}

TEST(JSONLAgentEventLog, AShortPageReachingPastEntriesOfMegabytesReadsEachByteOnce) {
  // The newest events of a reopened session lie behind pasted files of megabytes: the page
  // goes back through them from the end of the file, and each part of it is read once.
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  std::vector<AgentEventID> ids{log.append(levelEvent(), std::nullopt).id};
  for (const std::size_t pasted : {std::size_t{3'000'000}, std::size_t{700'000}}) {
    ids.push_back(log.append(AgentEvent::prompted(Prompted{
                                 TurnID{"T"}, "m", {AgentContent::text(std::string(pasted, 'p'))}}),
                             ids.back())
                      .id);
    ids.push_back(log.append(levelEvent(), ids.back()).id);
  }
  const auto fileBytes = std::filesystem::file_size(segmentFile(log, 0));

  const auto before = bytesReadByThisThread();
  const auto page = log.loadLatestDurables(ids.back(), 4);
  const auto read = bytesReadByThisThread() - before;
  EXPECT_EQ(idsOf(page), std::vector(ids.begin() + 1, ids.end()));
  // What reading the count itself took is left over.
  EXPECT_LE(read, fileBytes + 4096);
  EXPECT_GT(read, fileBytes - 600'000) << "the page was not read from the file";
}

TEST(JSONLAgentEventLog, MegabyteSegmentsOfImagesArePagedThroughWhole) {
  // Segments of screenshots run to megabytes and are read a megabyte or so at a time, the one
  // being written copied and the others mapped: every entry is found wherever it lies, lines
  // longer than a read included, and the images left in the file are where the reader says.
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 4);
  std::vector<AgentEventID> ids;
  std::vector<std::vector<uint8_t>> images;
  for (int number = 0; number < 10; ++number) {
    // From 20 KB to 1.2 MB, whose line is 1.6 megabytes of base64.
    const std::size_t sizes[] = {20 * 1024, 400 * 1024, 1200 * 1024};
    images.emplace_back(sizes[number % 3], static_cast<uint8_t>(number));
    const AgentContent image =
        AgentContent::image({AgentMedia::Source::bytes(images.back()), "image/png", {}});
    ids.push_back(log.append(AgentEvent::prompted({TurnID("t1"), "m1", {image}}), std::nullopt).id);
  }
  // A torn line longer than a read ends the segment being written.
  const auto newest = segmentFile(log, 2);
  writeBytes(newest, readBytes(newest) + R"({"event":{"prompted":{"content":[)" +
                         std::string(1536 * 1024, 'A'));

  const auto all = log.loadLatestDurables(ids.back(), 100);
  ASSERT_EQ(idsOf(all), ids);
  for (std::size_t index = 0; index < all.size(); ++index) {
    const auto& source = all[index].event.getIf<Prompted>()->content.at(0).mediaIf()->source;
    ASSERT_NE(source.storedIf(), nullptr) << index;
    EXPECT_EQ(source.storedIf()->read(), images[index]) << index;
  }
  const struct {
    std::string name;
    std::size_t before;
    int64_t count;
    std::vector<AgentEventID> page;
  } pages[] = {
      {"near the end of the oldest segment", 3, 2, {ids[1], ids[2]}},
      {"the first of a segment", 4, 3, {ids[1], ids[2], ids[3]}},
      {"in the segment being written", 9, 100, std::vector(ids.begin(), ids.end() - 1)},
      {"the first of all", 0, 5, {}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    EXPECT_EQ(idsOf(log.loadDurablesBefore(ids[page.before], page.count)), page.page);
  }
  // Not stored at all: every segment is searched, by its text or, for an id written escaped,
  // by decoding every line.
  for (const std::string missing : {"00000000-0000-4000-8000-000000000000", "quoted\"id"}) {
    EXPECT_EQ(eventLogErrorOf([&] { (void)log.loadDurablesBefore(AgentEventID{missing}, 5); }),
              AgentEventLogError::missingEntry(missing));
  }
  EXPECT_EQ(log.skippedLine(), std::nullopt);
}

TEST(JSONLAgentEventLogThreads, FirstPageIsServedWhileAFoldReadsTheWholeBranch) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
  const auto ids = appendLevels(log, 5);
  // The fold is held inside its read of the oldest segment until the page is back.
  std::latch foldIsReading(1);
  std::latch releaseFold(1);
  log.setBeforeSegmentRead([&](const AgentEventSegmentDescriptor& descriptor) {
    if (descriptor.sequence != 0) return;
    foldIsReading.count_down();
    releaseFold.wait();
  });
  auto fold = std::async(std::launch::async, [&] { return log.loadLatestDurables(ids.back(), 100); });
  foldIsReading.wait();

  auto page = std::async(std::launch::async, [&] { return log.loadLatestDurables(ids.back(), 2); });
  const auto served = page.wait_for(test_support::kAnswerBound) == std::future_status::ready;
  releaseFold.count_down();
  ASSERT_TRUE(served) << "the first page waited for the fold";
  EXPECT_EQ(idsOf(page.get()), (std::vector{ids[3], ids[4]}));
  EXPECT_EQ(idsOf(fold.get()), ids);
}

TEST(JSONLAgentEventLog, UnknownLeafChangesNothing) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  const auto a = log.append(levelEvent(), std::nullopt).id;
  const auto before = readBytes(log.manifestPath());
  EXPECT_EQ(eventLogErrorOf([&] { log.setCurrentLeaf(AgentEventID{"nope"}); }),
            AgentEventLogError::missingEntry("nope"));
  EXPECT_EQ(log.currentLeaf(), a);
  EXPECT_EQ(readBytes(log.manifestPath()), before);
}

TEST(JSONLAgentEventLog, ReopeningKeepsTheStoredRecordAndSegment) {
  const ScratchDirectory scratch;
  AgentEventID first;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession("Original"));
    first = log.append(levelEvent(), std::nullopt).id;
  }
  JSONLAgentEventLog reopened(scratch.path(), eventLogSession("Other"));
  const auto second = reopened.append(levelEvent(), std::nullopt);
  const auto manifest = reopened.loadManifest();
  EXPECT_EQ(manifest.session.title, "Original");
  EXPECT_EQ(manifest.segments.size(), 1u);
  EXPECT_EQ(second.parentId, first);
  EXPECT_EQ(segmentLines(reopened, 0).size(), 3u);
}

TEST(JSONLAgentEventLog, SecondLogReadsButLeavesWritingToTheFirst) {
  // Two windows on one session: two writers would each append to segments the other's
  // manifest does not list, and one of them would lose its events on the next rewrite.
  const ScratchDirectory scratch;
  auto writer = std::make_unique<JSONLAgentEventLog>(scratch.path(), eventLogSession());
  const auto first = writer->append(levelEvent(), std::nullopt);
  JSONLAgentEventLog reader(scratch.path(), eventLogSession());
  const auto second = writer->append(levelEvent(ReasoningLevel::low), std::nullopt);

  EXPECT_EQ(reader.currentLeaf(), second.id) << "a reader sees what the writer stored since";
  EXPECT_EQ(idsOf(reader.loadLatestDurables(second.id, 10)),
            (std::vector<AgentEventID>{first.id, second.id}));
  const auto refused = eventLogErrorOf([&] { (void)reader.append(levelEvent(), std::nullopt); });
  EXPECT_EQ(refused.kind(), AgentEventLogError::Kind::openElsewhere);
  // What the person is told, in the words of the history's refusal.
  EXPECT_EQ(std::string(refused.what()),
            "The session's event log at " + scratch.path().string() +
                " is open in another Brivel window or process; it can be read here but not"
                " changed.");
  EXPECT_EQ(eventLogErrorOf([&] { reader.setCurrentLeaf(first.id); }).kind(),
            AgentEventLogError::Kind::openElsewhere);

  writer.reset();
  const auto third = reader.append(levelEvent(), std::nullopt);
  EXPECT_EQ(third.parentId, second.id) << "the new writer carries on from the stored log";
  EXPECT_EQ(
      idsOf(JSONLAgentEventLog(scratch.path(), eventLogSession()).loadLatestDurables(third.id, 10)),
      (std::vector<AgentEventID>{first.id, second.id, third.id}));
}

TEST(JSONLAgentEventLog, EntriesAKilledWriterLeftOutOfTheManifestAreCountedOnOpen) {
  // Appends leave the manifest behind until the log goes; a copy of the directory taken while
  // the writer lives is what a kill leaves.
  const ScratchDirectory scratch;
  const auto root = scratch.path() / "log";
  const auto copy = scratch.path() / "copy";
  AgentEventID first;
  AgentEventID second;
  {
    JSONLAgentEventLog log(root, eventLogSession());
    first = log.append(levelEvent(), std::nullopt).id;
    log.setCurrentLeaf(first);
    second = log.append(levelEvent(ReasoningLevel::low), std::nullopt).id;
    std::filesystem::copy(root, copy);
  }
  auto stored = platform::decode<AgentEventLogManifest>(
      history_coding::decodeDocument(readBytes(copy / "manifest.json")));
  EXPECT_EQ(stored.segments.at(0).entryCount, 1) << "the kill came before a manifest write";
  JSONLAgentEventLog reopened(copy, eventLogSession());
  EXPECT_EQ(reopened.currentLeaf(), second);
  EXPECT_EQ(reopened.loadManifest().segments.at(0).entryCount, 2);
  const auto third = reopened.append(levelEvent(), std::nullopt);
  EXPECT_EQ(third.parentId, second) << "the next append continues after the recovered entry";
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(third.id, 10)),
            (std::vector<AgentEventID>{first, second, third.id}));
}

TEST(JSONLAgentEventLog, AnUnlistedEntryIsCountedBesideALineThatNoLongerDecodes) {
  // The manifest counts a and b; c was appended after it was written, and b has since been
  // cut short. The file has one line more than the manifest counts, and that line is c.
  const ScratchDirectory scratch;
  const auto root = scratch.path() / "log";
  const auto copy = scratch.path() / "copy";
  AgentEventID a;
  AgentEventID b;
  AgentEventID c;
  std::filesystem::path segmentName;
  {
    JSONLAgentEventLog log(root, eventLogSession());
    a = log.append(levelEvent(), std::nullopt).id;
    b = log.append(levelEvent(), std::nullopt).id;
  }
  {
    JSONLAgentEventLog log(root, eventLogSession());
    c = log.append(levelEvent(), std::nullopt).id;
    segmentName = segmentFile(log, 0).filename();
    std::filesystem::copy(root, copy);
  }
  const auto file = copy / segmentName;
  auto bytes = readBytes(file);
  const auto at = bytes.find("\"id\":\"" + b.rawValue + "\"");
  const auto start = bytes.rfind('\n', at) + 1;
  bytes.erase(start + 20, bytes.find('\n', at) - start - 20);
  writeBytes(file, bytes);

  JSONLAgentEventLog reopened(copy, eventLogSession());
  EXPECT_EQ(reopened.currentLeaf(), c);
  EXPECT_EQ(reopened.loadManifest().segments.at(0).entryCount, 3);
  const auto d = reopened.append(levelEvent(), std::nullopt);
  EXPECT_EQ(d.parentId, c) << "the next append continues after the recovered entry";
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(d.id, 10)), (std::vector{a, c, d.id}))
      << "the cut line loses only itself";
}

TEST(JSONLAgentEventLog, LogWrittenAtEveryAppendStillOpens) {
  // Written when the manifest was replaced at every append: three events over two segments.
  const ScratchDirectory scratch;
  const auto root = scratch.path() / "log";
  std::filesystem::copy(std::filesystem::path(fixturesDirectory()) / "agent" / "event_log" /
                            "log_of_three",
                        root);
  const std::vector<AgentEventID> stored = {
      AgentEventID{"2b249d05-6cd5-43c9-bccb-853fc6cadfda"},
      AgentEventID{"a1292d66-b245-4772-9ed8-acd005964c70"},
      AgentEventID{"395b8853-9f12-4673-8eff-3fb2d1f18b2a"}};
  AgentEventID fourth;
  {
    JSONLAgentEventLog log(root, eventLogSession(), 2);
    EXPECT_EQ(log.currentLeaf(), stored.back());
    EXPECT_EQ(idsOf(log.loadLatestDurables(stored.back(), 10)), stored);
    fourth = log.append(levelEvent(), std::nullopt).id;
    EXPECT_EQ(log.loadManifest().segments.size(), 2U);
  }
  JSONLAgentEventLog reopened(root, eventLogSession(), 2);
  auto all = stored;
  all.push_back(fourth);
  EXPECT_EQ(reopened.currentLeaf(), fourth);
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(fourth, 10)), all);
}

TEST(JSONLAgentEventLog, EveryDurableEventCaseComesBackAsStored) {
  // One sample of every case of the event vocabulary; the live-only ones are never stored.
  const auto samples = readBytes(std::filesystem::path(fixturesDirectory()) /
                                 "agent/events/lifecycle/agent_events.jsonl");
  std::vector<AgentEvent> durable;
  for (const auto line : event_log_files::completeLines(samples)) {
    auto event = platform::decode<AgentEvent>(platform::parseJson(line));
    if (event.isDurable()) durable.push_back(std::move(event));
  }
  ASSERT_FALSE(durable.empty());
  const ScratchDirectory scratch;
  std::optional<AgentEventID> leaf;
  {
    // Small segments, so the branch crosses several of them.
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), 4);
    for (const auto& event : durable) leaf = log.append(event, std::nullopt).id;
  }
  JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 4);
  const auto entries = reopened.loadLatestDurables(*leaf, static_cast<int64_t>(durable.size()));
  ASSERT_EQ(entries.size(), durable.size());
  for (std::size_t index = 0; index < durable.size(); ++index) {
    EXPECT_EQ(entries[index].event, durable[index]) << toString(durable[index].which());
  }
}

TEST(JSONLAgentEventLog, TornLastLineIsSkippedAndNothingElseLost) {
  const ScratchDirectory scratch;
  AgentEventID a;
  AgentEventID b;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession());
    a = log.append(levelEvent(), std::nullopt).id;
    b = log.append(levelEvent(), std::nullopt).id;
    const auto file = segmentFile(log, 0);
    writeBytes(file, readBytes(file) + R"({"event":{"reasoningCh)");
  }
  // A second reader, or the same log after a crash, sees the complete lines only.
  JSONLAgentEventLog reopened(scratch.path(), eventLogSession());
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(b, 10)), (std::vector{a, b}));
  const auto c = reopened.append(levelEvent(), std::nullopt).id;
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(c, 10)), (std::vector{a, b, c}));
}

TEST(JSONLAgentEventLog, MalformedLinesAreSkippedByEveryRead) {
  // One bad line must not make the whole history unreadable while the log still takes
  // appends: reads skip it, as rebuilding the manifest does, and say so.
  const struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"not JSON", "{\"event\":"},
      {"unknown line type", R"({"id":"x","type":"Entry"})"},
      {"entry without its fields", R"({"type":"entry"})"},
      {"unknown event", R"({"event":{"unheardOf":{}},"id":"x","sessionId":"s1",)"
                        R"("segmentId":"x","timestamp":"2025-03-04T05:06:07Z","type":"entry"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    std::vector<AgentEventID> ids;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
      // Between two entries of what becomes a closed segment, and at the end of the open one.
      const auto closed = segmentFile(log, 0);
      writeBytes(closed, readBytes(closed) + c.line + "\n");
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
      const auto open = segmentFile(log, 1);
      writeBytes(open, readBytes(open) + c.line + "\n");
      EXPECT_EQ(log.skippedLine(), std::nullopt);
      EXPECT_EQ(idsOf(log.loadLatestDurables(ids.back(), 10)), ids);
      // Reads go newest first: the open segment's line is met first.
      ASSERT_NE(log.skippedLine(), std::nullopt);
      EXPECT_TRUE(log.skippedLine()->starts_with(open.string() + ": line 3 does not decode"))
          << *log.skippedLine();
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
    }
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
    EXPECT_EQ(reopened.currentLeaf(), ids.back());
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(ids.back(), 10)), ids);
    EXPECT_EQ(idsOf(reopened.loadDurablesBefore(ids.back(), 10)),
              std::vector(ids.begin(), ids.end() - 1));
    reopened.setCurrentLeaf(ids.front());
    EXPECT_EQ(reopened.currentLeaf(), ids.front());
  }
}

TEST(JSONLAgentEventLog, LoneSurrogateEscapeIsReadWithAReplacementAndNoted) {
  // Another program writing a line may leave "\ud800", which the parser refuses. Skipping the
  // line would break the branch at its event and hide everything before it, for good.
  const ScratchDirectory scratch;
  std::vector<AgentEventID> ids;
  std::filesystem::path closed;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
    ids.push_back(log.append(levelEvent(), std::nullopt).id);
    ids.push_back(
        log.append(AgentEvent::prompted(Prompted{TurnID{"T"}, "x-y", {}}), std::nullopt).id);
    ids.push_back(log.append(levelEvent(), std::nullopt).id);
    closed = segmentFile(log, 0);
  }
  auto bytes = readBytes(closed);
  bytes.replace(bytes.find("\"x-y\""), 5, "\"x\\ud800y\"");
  writeBytes(closed, bytes);

  JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
  const auto entries = reopened.loadLatestDurables(ids.back(), 10);
  EXPECT_EQ(idsOf(entries), ids);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].event.getIf<Prompted>()->messageId, "x\xEF\xBF\xBDy");
  ASSERT_NE(reopened.skippedLine(), std::nullopt);
  EXPECT_TRUE(reopened.skippedLine()->starts_with(closed.string() + ": line 3 holds an escape"))
      << *reopened.skippedLine();
  EXPECT_EQ(readBytes(closed), bytes);
}

TEST(JSONLAgentEventLog, ADamagedEntryLineLosesOnlyItself) {
  // Four entries in a chain, two to a segment: a and b, then c and d. One line is damaged in
  // place: cut short, which loses it and the links it held (the branch then joins its nearest
  // intact ancestor), or given bytes that are no UTF-8, which are read as U+FFFD.
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::string name;
    std::size_t damaged;
    std::string bytes;  // put in place of "x-y"; empty: the line is cut short instead
    std::vector<std::size_t> kept;
    std::string messageId;  // what b's text reads as, when b is kept
  } cases[] = {
      {"cut short inside its segment", 1, "", {0, 2, 3}, ""},
      {"cut short, the first of its segment", 2, "", {0, 1, 3}, "x-y"},
      {"ff fe", 1, "x\xFF\xFEy", {0, 1, 2, 3}, "x" + replacement + replacement + "y"},
      {"ed a0 80", 1, "x\xED\xA0\x80y", {0, 1, 2, 3},
       "x" + replacement + replacement + replacement + "y"},
      {"c0 af", 1, "x\xC0\xAFy", {0, 1, 2, 3}, "x" + replacement + replacement + "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    std::vector<AgentEventID> ids;
    std::vector<std::filesystem::path> files;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
      ids.push_back(
          log.append(AgentEvent::prompted(Prompted{TurnID{"T"}, "x-y", {}}), std::nullopt).id);
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
      files = {segmentFile(log, 0), segmentFile(log, 1)};
    }
    const auto file = files[c.damaged / 2];
    auto bytes = readBytes(file);
    const auto at = bytes.find("\"id\":\"" + ids[c.damaged].rawValue + "\"");
    const auto start = bytes.rfind('\n', at) + 1;
    if (c.bytes.empty()) {
      bytes.erase(start + 20, bytes.find('\n', at) - start - 20);
    } else {
      bytes.replace(bytes.find("\"x-y\""), 5, "\"" + c.bytes + "\"");
    }
    writeBytes(file, bytes);

    std::vector<AgentEventID> kept;
    for (const auto index : c.kept) kept.push_back(ids[index]);
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
    const auto page = reopened.loadLatestDurables(ids.back(), 10);
    EXPECT_EQ(idsOf(page), kept);
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(ids.back(), 2)),
              std::vector(kept.end() - 2, kept.end()));
    EXPECT_EQ(idsOf(reopened.loadEarliestDurables(ids.back(), 10)), kept);
    EXPECT_EQ(idsOf(reopened.loadDurablesAfter(kept.front(), ids.back(), 10)),
              std::vector(kept.begin() + 1, kept.end()));
    EXPECT_EQ(idsOf(reopened.loadDurablesBefore(ids.back(), 10)),
              std::vector(kept.begin(), kept.end() - 1));
    EXPECT_EQ(idsOf(reopened.loadDurablesBefore(kept[kept.size() - 2], 10)),
              std::vector(kept.begin(), kept.end() - 2));
    for (const auto& entry : page) {
      if (const auto* prompted = entry.event.getIf<Prompted>()) {
        EXPECT_EQ(prompted->messageId, c.messageId);
      }
    }
    ASSERT_NE(reopened.skippedLine(), std::nullopt);
    EXPECT_TRUE(reopened.skippedLine()->starts_with(file.string())) << *reopened.skippedLine();
    // Nothing read is written back, and the log takes appends under its leaf.
    EXPECT_EQ(readBytes(file), bytes);
    const auto e = reopened.append(levelEvent(), std::nullopt).id;
    kept.push_back(e);
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(e, 10)), kept);
  }
}

// The stored manifest as a value, and stored back.
AgentEventLogManifest readManifest(const std::filesystem::path& root) {
  return platform::decode<AgentEventLogManifest>(
      history_coding::decodeDocument(readBytes(root / "manifest.json")));
}

void writeManifest(const std::filesystem::path& root, const AgentEventLogManifest& manifest) {
  writeBytes(root / "manifest.json", history_coding::encodeDocument(platform::encode(manifest)));
}

TEST(JSONLAgentEventLog, ADamagedLogOpensWithEveryIntactEntryAndNothingForeign) {
  // A chain a..e, two entries to a segment ([a b] [c d] [e]), or all five in one; then the
  // files are damaged as a crash, a disk or a person leaves them. The log opens with every
  // entry still stored, on a branch that joins past what is gone, takes an append under its
  // newest intact entry, and opens so again; another session's events never join it.
  struct Stored {
    std::filesystem::path root;
    std::vector<std::filesystem::path> segments;
    std::vector<AgentEventID> ids;
    std::filesystem::path outside;  // a file beside the log, which nothing may write
  };
  const auto editManifest = [](const Stored& log,
                               const std::function<void(AgentEventLogManifest&)>& edit) {
    auto manifest = readManifest(log.root);
    edit(manifest);
    writeManifest(log.root, manifest);
  };
  // A segment of another session ("s2"), under a name of this log's making: the fourth of
  // its log, so its number fits the name.
  const auto addForeignSegment = [](const Stored& log) {
    const auto other = log.root.parent_path() / "other";
    AgentSessionMetadata session = eventLogSession();
    session.id = AgentSessionID{"s2"};
    {
      JSONLAgentEventLog foreign(other, session, 1);
      (void)appendLevels(foreign, 4);
    }
    for (const auto& item : std::filesystem::directory_iterator(other)) {
      if (item.path().filename().string().starts_with("000003-")) {
        std::filesystem::copy(item.path(), log.root / item.path().filename());
      }
    }
  };
  // b's line again at the end of the newest segment, as a root: were the copy taken for b,
  // the branch would end at it, or lose a.
  const auto copyLineOfB = [](const Stored& log) {
    const auto bytes = readBytes(log.segments.back());
    const auto at = bytes.find("\"id\":\"" + log.ids[1].rawValue + "\"");
    const auto start = bytes.rfind('\n', at) + 1;
    auto copy = bytes.substr(start, bytes.find('\n', at) + 1 - start);
    const std::string parent = "\"parentId\":\"" + log.ids[0].rawValue + "\",";
    copy.erase(copy.find(parent), parent.size());
    writeBytes(log.segments.back(), bytes + copy);
  };
  const auto segmentPathTo = [](std::string path) {
    return [path = std::move(path)](const Stored& log) {
      auto manifest = readManifest(log.root);
      manifest.segments.front().path =
          path == "outside" ? std::optional(log.outside.string()) : std::optional(path);
      if (path.empty()) manifest.segments.front().path.reset();
      writeManifest(log.root, manifest);
    };
  };
  struct Case {
    std::string name;
    int64_t segmentSize;
    std::function<void(const Stored&)> damage;
    std::vector<std::size_t> kept;
  };
  const std::vector<Case> cases = {
      {"the last line cut after the manifest counted it", 2,
       [](const Stored& log) {
         const auto bytes = readBytes(log.segments[2]);
         writeBytes(log.segments[2], bytes.substr(0, bytes.size() - 40));
       },
       {0, 1, 2, 3}},
      {"a closed segment cut inside its last entry", 2,
       [](const Stored& log) {
         const auto bytes = readBytes(log.segments[1]);
         const auto at = bytes.find("\"id\":\"" + log.ids[3].rawValue + "\"");
         writeBytes(log.segments[1], bytes.substr(0, at));
       },
       {0, 1, 2, 4}},
      {"the newest segment emptied", 2, [](const Stored& log) { writeBytes(log.segments[2], ""); },
       {0, 1, 2, 3}},
      {"the only segment emptied", 10, [](const Stored& log) { writeBytes(log.segments[0], ""); },
       {}},
      {"an earlier line copied to the end", 10, copyLineOfB, {0, 1, 2, 3, 4}},
      {"an earlier line copied to the end, the manifest counting it", 10,
       [&](const Stored& log) {
         copyLineOfB(log);
         editManifest(log, [](auto& manifest) { manifest.segments.back().entryCount += 1; });
       },
       {0, 1, 2, 3, 4}},
      {"another session's segment beside them", 2, addForeignSegment, {0, 1, 2, 3, 4}},
      {"another session's segment beside them, the manifest lost", 2,
       [&](const Stored& log) {
         addForeignSegment(log);
         std::filesystem::remove(log.root / "manifest.json");
       },
       {0, 1, 2, 3, 4}},
      {"a listed newest segment without its file", 2,
       [&](const Stored& log) {
         editManifest(log, [](auto& manifest) {
           auto listed = manifest.segments.back();
           listed.id = AgentEventSegmentID{"0b6f1d3c-8a52-4f0e-9c1d-7e2a4b5c6d7e"};
           listed.sequence += 1;
           listed.path = JSONLAgentEventLog::segmentFilename(listed.sequence, listed.id);
           listed.entryCount = 0;
           listed.firstEventId.reset();
           listed.lastEventId.reset();
           manifest.segments.push_back(listed);
           manifest.session.currentSegmentId = listed.id;
         });
       },
       {0, 1, 2, 3, 4}},
      {"the first segment deleted", 2,
       [](const Stored& log) { std::filesystem::remove(log.segments[0]); }, {2, 3, 4}},
      {"a middle segment deleted", 2,
       [](const Stored& log) { std::filesystem::remove(log.segments[1]); }, {0, 1, 4}},
      {"the newest segment deleted", 2,
       [](const Stored& log) { std::filesystem::remove(log.segments[2]); }, {0, 1, 2, 3}},
      {"the only segment deleted", 10,
       [](const Stored& log) { std::filesystem::remove(log.segments[0]); }, {}},
      {"a segment's path naming the manifest", 2, segmentPathTo("manifest.json"),
       {0, 1, 2, 3, 4}},
      {"a segment's path leaving the log", 2, segmentPathTo("../outside.jsonl"), {0, 1, 2, 3, 4}},
      {"a segment's path absolute", 2, segmentPathTo("outside"), {0, 1, 2, 3, 4}},
      {"a segment without its path", 2, segmentPathTo(""), {0, 1, 2, 3, 4}},
      {"a closed segment counting far more than it holds", 2,
       [&](const Stored& log) {
         editManifest(log, [](auto& manifest) {
           manifest.segments[0].entryCount = std::numeric_limits<int64_t>::max() / 2;
         });
       },
       {0, 1, 2, 3, 4}},
      {"two closed segments whose counts overflow their sum", 2,
       [&](const Stored& log) {
         editManifest(log, [](auto& manifest) {
           manifest.segments[0].entryCount = std::numeric_limits<int64_t>::max();
           manifest.segments[1].entryCount = std::numeric_limits<int64_t>::max();
         });
       },
       {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    Stored stored{scratch.path() / "events", {}, {}, scratch.path() / "outside.jsonl"};
    writeBytes(stored.outside, "keep\n");
    {
      JSONLAgentEventLog log(stored.root, eventLogSession(), c.segmentSize);
      stored.ids = appendLevels(log, 5);
      for (std::size_t index = 0; index < log.loadManifest().segments.size(); ++index) {
        stored.segments.push_back(segmentFile(log, index));
      }
    }
    c.damage(stored);
    std::vector<AgentEventID> kept;
    for (const auto index : c.kept) kept.push_back(stored.ids[index]);
    const auto leaf = kept.empty() ? std::nullopt : std::optional(kept.back());

    AgentEventID appended;
    {
      JSONLAgentEventLog log(stored.root, eventLogSession(), c.segmentSize);
      EXPECT_EQ(log.currentLeaf(), leaf);
      if (leaf) {
        EXPECT_EQ(idsOf(log.loadLatestDurables(*leaf, 10)), kept);
        EXPECT_EQ(idsOf(log.loadEarliestDurables(*leaf, 10)), kept);
      }
      const auto entry = log.append(levelEvent(), std::nullopt);
      EXPECT_EQ(entry.parentId, leaf);
      appended = entry.id;
    }
    kept.push_back(appended);
    JSONLAgentEventLog reopened(stored.root, eventLogSession(), c.segmentSize);
    EXPECT_EQ(reopened.currentLeaf(), appended);
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(appended, 10)), kept);
    EXPECT_EQ(idsOf(reopened.loadEarliestDurables(appended, 10)), kept);
    for (const auto& segment : reopened.loadManifest().segments) {
      EXPECT_EQ(segment.path, JSONLAgentEventLog::segmentFilename(segment.sequence, segment.id));
    }
    EXPECT_EQ(readBytes(stored.outside), "keep\n");
  }
}

TEST(JSONLAgentEventLog, MissingSegmentFailsLoadsThatReachIt) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession(), 1);
  const auto a = log.append(levelEvent(), std::nullopt);
  const auto b = log.append(levelEvent(), std::nullopt);
  const auto oldest = segmentFile(log, 0);

  writeBytes(oldest, readBytes(oldest) + "\n\n");
  EXPECT_EQ(idsOf(log.loadLatestDurables(b.id, 5)), (std::vector{a.id, b.id}));
  EXPECT_EQ(log.skippedLine(), std::nullopt) << "empty lines are no damage";

  // The read just made is answered again from memory until the next append lets it go; a read
  // after that reaches the file that is gone.
  std::filesystem::remove(oldest);
  EXPECT_EQ(idsOf(log.loadLatestDurables(b.id, 5)), (std::vector{a.id, b.id}));
  const auto after = log.append(levelEvent(), std::nullopt);
  EXPECT_EQ(idsOf(log.loadLatestDurables(after.id, 2)), (std::vector{b.id, after.id}));
  EXPECT_EQ(eventLogErrorOf([&] { (void)log.loadLatestDurables(after.id, 5); }),
            AgentEventLogError::missingSegmentFile(oldest.string()));

  // A long read decodes older segments ahead of the walk; one the branch never reaches, gone
  // or damaged, neither fails it nor is noted.
  const auto second = segmentFile(log, 1);
  writeBytes(second, readBytes(second) + "{\"event\":\n");
  log.setCurrentLeaf(std::nullopt);
  const auto c = log.append(levelEvent(), std::nullopt);
  const auto d = log.append(levelEvent(), std::nullopt);
  EXPECT_EQ(idsOf(log.loadLatestDurables(d.id, 10)), (std::vector{c.id, d.id}));
  EXPECT_EQ(log.skippedLine(), std::nullopt);
}

TEST(JSONLAgentEventLog, AParentLinkThatLoopsEndsTheBranchWithinAndAcrossSegments) {
  // A's line edited in place to name B, stored after it, as its parent: a parent is appended
  // before its children, so that link is damage. The branch ends at A, read the same whole and
  // paged either way, where it failed every read with a cycle.
  const struct {
    int64_t segmentSize;
    std::string_view name;
  } cases[] = {{10, "one segment"}, {1, "across segments"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), c.segmentSize);
    auto a = log.append(levelEvent(), std::nullopt);
    const auto b = log.append(levelEvent(), std::nullopt);
    const auto file = segmentFile(log, 0);
    auto bytes = readBytes(file);
    const auto at = bytes.find("\"id\":\"" + a.id.rawValue + "\"");
    const auto start = bytes.rfind('\n', at) + 1;
    a.parentId = b.id;
    bytes.replace(start, bytes.find('\n', at) + 1 - start,
                  encodeEventSegmentLine(AgentEventSegmentLine{a}));
    writeBytes(file, bytes);
    const std::vector branch{a.id, b.id};
    EXPECT_EQ(idsOf(log.loadLatestDurables(b.id, 10)), branch);
    EXPECT_EQ(idsOf(log.loadEarliestDurables(b.id, 10)), branch);
    EXPECT_EQ(idsOf(log.loadLatestDurables(b.id, 1)), std::vector{b.id});
    EXPECT_EQ(idsOf(log.loadDurablesBefore(b.id, 1)), std::vector{a.id});
    EXPECT_EQ(idsOf(log.loadDurablesBefore(a.id, 1)), std::vector<AgentEventID>{});
    EXPECT_EQ(idsOf(log.loadDurablesAfter(a.id, b.id, 1)), std::vector{b.id});
  }
}

TEST(JSONLAgentEventLog, AManifestWhoseCurrentSegmentIsWrongIsRebuiltBeforeAnAppend) {
  // Three entries over two segments; the manifest then loses its current segment, or names
  // the first, closed one. The open rebuilds it from the segments, so the append that follows
  // goes to the newest segment under the newest entry, and every later open walks the branch.
  const struct {
    const char* name;
    bool namesFirst;
  } cases[] = {{"no current segment", false}, {"the first, closed segment", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    std::vector<AgentEventID> ids;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      for (int number = 0; number < 3; ++number) {
        ids.push_back(log.append(levelEvent(), std::nullopt).id);
      }
    }
    const auto manifestPath = scratch.path() / "manifest.json";
    auto manifest =
        platform::decode<AgentEventLogManifest>(history_coding::decodeDocument(readBytes(manifestPath)));
    manifest.session.currentSegmentId =
        c.namesFirst ? std::optional(manifest.segments.front().id) : std::nullopt;
    writeBytes(manifestPath, history_coding::encodeDocument(platform::encode(manifest)));
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      ids.push_back(log.append(levelEvent(), std::nullopt).id);
    }
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(ids.back(), 10)), ids);
    EXPECT_EQ(reopened.loadManifest().segments.size(), 2U);
    EXPECT_EQ(reopened.currentLeaf(), ids.back());
  }
}

TEST(JSONLAgentEventLog, ARebuildKeepsTheLineReadersReadWithAReplacement) {
  // The newest entry holds bytes that are no UTF-8, which readers read as U+FFFD; a manifest
  // without its current segment is rebuilt, and the rebuild must find that entry too, or the
  // next append hangs under the entry before it.
  const ScratchDirectory scratch;
  std::vector<AgentEventID> ids;
  std::filesystem::path file;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession());
    ids.push_back(log.append(levelEvent(), std::nullopt).id);
    ids.push_back(
        log.append(AgentEvent::prompted(Prompted{TurnID{"T"}, "x-y", {}}), std::nullopt).id);
    file = segmentFile(log, 0);
  }
  auto bytes = readBytes(file);
  bytes.replace(bytes.find("\"x-y\""), 5, "\"x\xFF\xFEy\"");
  writeBytes(file, bytes);
  const auto manifestPath = scratch.path() / "manifest.json";
  auto manifest = platform::decode<AgentEventLogManifest>(
      history_coding::decodeDocument(readBytes(manifestPath)));
  manifest.session.currentSegmentId = std::nullopt;
  writeBytes(manifestPath, history_coding::encodeDocument(platform::encode(manifest)));

  JSONLAgentEventLog reopened(scratch.path(), eventLogSession());
  EXPECT_EQ(reopened.currentLeaf(), ids.back());
  EXPECT_EQ(reopened.loadManifest().segments.at(0).entryCount, 2);
  const auto appended = reopened.append(levelEvent(), std::nullopt);
  EXPECT_EQ(appended.parentId, ids.back());
  ids.push_back(appended.id);
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(appended.id, 10)), ids);
}

TEST(JSONLAgentEventLog, ManifestIsRebuiltFromTheSegmentsItLost) {
  // A power loss can leave the manifest unreadable, gone, or older than the segments it lists
  // (a later segment unlisted); the segments hold the whole history, so none of it is lost.
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path& manifest, const std::string& early)> damage;
    bool setsAside = false;
  };
  const std::vector<Case> cases = {
      {"unreadable",
       [](const auto& manifest, const auto&) { writeBytes(manifest, R"({"segments":[{"id")"); },
       true},
      {"missing", [](const auto& manifest, const auto&) { std::filesystem::remove(manifest); }},
      {"older than its segments",
       [](const auto& manifest, const auto& early) { writeBytes(manifest, early); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    std::vector<AgentEventID> ids;
    std::string early;
    std::filesystem::path manifestPath;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession("Kept"), 2);
      manifestPath = log.manifestPath();
      for (int index = 0; index < 5; ++index) {
        ids.push_back(log.append(levelEvent(), std::nullopt).id);
        if (index == 0) early = readBytes(manifestPath);
      }
    }
    c.damage(manifestPath, early);

    JSONLAgentEventLog reopened(scratch.path(), eventLogSession("Kept"), 2);
    EXPECT_EQ(reopened.currentLeaf(), ids.back());
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(ids.back(), 10)), ids);
    const auto next = reopened.append(levelEvent(), std::nullopt);
    EXPECT_EQ(next.parentId, ids.back());
    const auto manifest = reopened.loadManifest();
    ASSERT_EQ(manifest.segments.size(), 3u) << "no segment is orphaned or opened twice";
    EXPECT_EQ(manifest.segments[2].entryCount, 2);
    EXPECT_EQ(manifest.segments[1].previousSegmentId, manifest.segments[0].id);
    EXPECT_EQ(manifest.session.title, "Kept");
    EXPECT_EQ(std::filesystem::exists(scratch.path() / "manifest.json.unreadable"), c.setsAside);
  }
}

TEST(JSONLAgentEventLog, NewLogWhoseUnsyncedManifestWasLostKeepsItsEvents) {
  // A new log's manifest is written without a sync until a second segment opens, so a power
  // loss may leave it empty, cut short or gone, before the first append or after it; the log
  // must open with every event its segment holds.
  const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>>
      damages = {
          {"empty", [](const auto& manifest) { writeBytes(manifest, ""); }},
          {"cut short", [](const auto& manifest) { writeBytes(manifest, R"({"segm)"); }},
          {"gone", [](const auto& manifest) { std::filesystem::remove(manifest); }},
      };
  for (const int appended : {0, 1}) {
    for (const auto& [name, damage] : damages) {
      SCOPED_TRACE(name + " after " + std::to_string(appended) + " appends");
      const ScratchDirectory scratch;
      std::optional<AgentEventID> stored;
      std::filesystem::path manifestPath;
      {
        JSONLAgentEventLog log(scratch.path(), eventLogSession("Kept"));
        if (appended == 1) stored = log.append(levelEvent(), std::nullopt).id;
        manifestPath = log.manifestPath();
      }
      damage(manifestPath);

      JSONLAgentEventLog reopened(scratch.path(), eventLogSession("Kept"));
      EXPECT_EQ(reopened.currentLeaf(), stored);
      const auto next = reopened.append(levelEvent(), std::nullopt);
      EXPECT_EQ(next.parentId, stored);
      const auto manifest = reopened.loadManifest();
      ASSERT_EQ(manifest.segments.size(), 1u) << "no segment is orphaned or opened twice";
      EXPECT_EQ(manifest.segments[0].entryCount, appended + 1);
      EXPECT_EQ(manifest.session.title, "Kept");
    }
  }
}

TEST(JSONLAgentEventLog, ManifestBytesAreTheWholeManifestEncoded) {
  // Closed segments' descriptors are encoded once and kept; the file must not drift from the
  // plain encoding as segments close.
  const ScratchDirectory scratch;
  std::string lastWritten;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
    for (int index = 0; index < 7; ++index) {
      const auto id = log.append(levelEvent(), std::nullopt).id;
      // Setting the leaf writes the manifest at once.
      log.setCurrentLeaf(id);
      EXPECT_EQ(readBytes(log.manifestPath()),
                history_coding::encodeDocument(platform::encode(log.loadManifest())));
    }
    (void)log.append(levelEvent(), std::nullopt);
    lastWritten = history_coding::encodeDocument(platform::encode(log.loadManifest()));
  }
  EXPECT_EQ(readBytes(scratch.path() / "manifest.json"), lastWritten)
      << "the log writes the manifest appends left behind when it goes";
}

TEST(JSONLAgentEventLog, FailedWriteLeavesNoPartLineAndChangesNothing) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  const auto a = log.append(levelEvent(), std::nullopt).id;
  const auto file = segmentFile(log, 0);
  const auto segmentBefore = readBytes(file);
  const auto manifestBefore = readBytes(log.manifestPath());

  {
    // A file-size limit just past the current end stands in for a full disk: the write stops
    // part-way through the line.
    const FileSizeLimit full(static_cast<rlim_t>(segmentBefore.size() + 16));
    EXPECT_THROW((void)log.append(levelEvent(ReasoningLevel::low), std::nullopt),
                 std::filesystem::filesystem_error);
    // Several events written together fail together, the first lines not kept either.
    const FileSizeLimit fullerByALine(static_cast<rlim_t>(segmentBefore.size() + 300));
    EXPECT_THROW((void)log.appendAll(std::vector(4, levelEvent(ReasoningLevel::low))),
                 std::filesystem::filesystem_error);
  }
  // A batch with an event that cannot be encoded writes nothing, not even the events before it.
  Usage unwritable;
  unwritable.cost.total = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW((void)log.appendAll({levelEvent(), AgentEvent::llmCallCompleted(
                                                      {LLMCallID{"c"}, LLMRunPurpose::userTurn,
                                                       Model{}, std::nullopt, unwritable})}),
               platform::JsonEncodingError);

  EXPECT_EQ(readBytes(file), segmentBefore);
  EXPECT_EQ(readBytes(log.manifestPath()), manifestBefore);
  EXPECT_EQ(log.currentLeaf(), a);
  EXPECT_EQ(log.loadManifest().segments[0].entryCount, 1);
}

// A step's events written together run on into the next segment when the open one fills; on a
// full disk that next segment (its header or the manifest that lists it) is what does not fit.
// The events that went into the open segment must not stay behind the failure.
TEST(JSONLAgentEventLog, AChainWhoseNextSegmentCannotOpenLeavesNothing) {
  const ScratchDirectory scratch;
  std::optional<AgentEventID> last;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
    for (int index = 0; index < 5; ++index) last = log.append(levelEvent(), std::nullopt).id;
    const auto manifestBefore = readBytes(log.manifestPath());
    const auto segment = segmentFile(log, 2);
    const auto segmentBefore = readBytes(segment);
    {
      const FileSizeLimit full(static_cast<rlim_t>(manifestBefore.size() - 1));
      EXPECT_THROW((void)log.appendAll(std::vector(3, levelEvent(ReasoningLevel::low))),
                   std::filesystem::filesystem_error);
    }
    EXPECT_EQ(readBytes(segment), segmentBefore);
    EXPECT_EQ(log.currentLeaf(), last);
    EXPECT_EQ(log.loadManifest().segments.back().entryCount, 1);
  }
  JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
  EXPECT_EQ(reopened.currentLeaf(), last);
  EXPECT_EQ(reopened.loadManifest().segments.size(), 3U);
  const auto retried = reopened.appendAll(std::vector(3, levelEvent(ReasoningLevel::low)));
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(retried.back().id, 4)).size(), 4U);
}

#if defined(__linux__)
// A durable manifest write syncs the folder after its rename; that sync failing (EIO, or a
// full disk on some file systems) leaves the new manifest in place, naming the new segment.
// The append is then stored: taking the segment back would leave a log whose current segment
// is gone. The failure is made in a process of its own, by refusing to open any folder.
TEST(JSONLAgentEventLog, AManifestInPlaceBeforeItsFolderSyncFailedIsStored) {
  sock_filter refuseFolders[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const struct {
    const char* name;
    int storedBefore;  // in segments of two, so an even count leaves the open segment full
    std::size_t appended;
  } cases[] = {{"an append that opens the next segment", 2, 1},
               {"a chain that runs on into new segments", 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      (void)appendLevels(log, c.storedBefore);
    }
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      EXPECT_EQ(test_support::exitUnderSeccompFilter(
                    refuseFolders,
                    [&log, &c] {
                      (void)log.appendAll(std::vector(c.appended, levelEvent(ReasoningLevel::low)));
                      return true;
                    }),
                0);
    }
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
    const auto next = reopened.append(levelEvent(), std::nullopt).id;
    EXPECT_EQ(reopened.loadLatestDurables(next, 100).size(),
              static_cast<std::size_t>(c.storedBefore) + c.appended + 1);
  }
}
#endif

// The bytes of every segment file in `root`, by name.
std::map<std::string, std::string> segmentFilesIn(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(root)) {
    const auto name = item.path().filename().string();
    if (name.ends_with(".jsonl")) files[name] = readBytes(item.path());
  }
  return files;
}

// A chain that fills the open segment and runs on through two more, failing in turn at each
// of its writes as a full disk would (the open segment's lines and footer, a new segment's
// header and lines, the manifest that lists the new segments): whenever the append fails,
// nothing of it stays, the parts in segments it closed included, and the log goes on from
// where it was.
TEST(JSONLAgentEventLog, AChainThatFailsAtAnyWriteLeavesNothing) {
  constexpr std::size_t kChain = 5;
  // From a limit the open segment already passes, up until the chain gets through.
  int failures = 0;
  // Steps shorter than any line, so each write in turn is the one that fails.
  for (rlim_t limit = 256;; limit += 41) {
    SCOPED_TRACE(::testing::Message() << "files limited to " << limit << " bytes");
    const ScratchDirectory scratch;
    std::optional<AgentEventID> last;
    std::map<std::string, std::string> segmentsBefore;
    bool hasFailed = false;
    {
      JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
      for (int index = 0; index < 5; ++index) last = log.append(levelEvent(), std::nullopt).id;
      segmentsBefore = segmentFilesIn(scratch.path());
      {
        const FileSizeLimit full(limit);
        try {
          (void)log.appendAll(std::vector(kChain, levelEvent(ReasoningLevel::low)));
        } catch (const std::filesystem::filesystem_error&) {
          hasFailed = true;
        }
      }
      if (!hasFailed) break;
      ++failures;
      EXPECT_EQ(log.currentLeaf(), last);
      EXPECT_EQ(segmentFilesIn(scratch.path()), segmentsBefore);
    }
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
    EXPECT_EQ(reopened.currentLeaf(), last);
    EXPECT_EQ(reopened.loadManifest().segments.size(), 3U);
    EXPECT_EQ(reopened.loadLatestDurables(*last, 100).size(), 5U);
    const auto retried = reopened.appendAll(std::vector(kChain, levelEvent(ReasoningLevel::low)));
    EXPECT_EQ(reopened.loadLatestDurables(retried.back().id, 100).size(), 5U + kChain);
  }
  EXPECT_GT(failures, 0);
}

// The writer keeps the segment it appends to open; a file removed or put in its place
// meanwhile must be treated as an append that opens the segment by its name would.
TEST(JSONLAgentEventLog, AppendGoesToTheFileThatHasTheSegmentsName) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  const auto a = log.append(levelEvent(), std::nullopt).id;
  const auto file = segmentFile(log, 0);

  // Put back from a copy, with a torn line the copy caught mid-write.
  const auto copy = scratch.path() / "copy";
  writeBytes(copy, readBytes(file) + "{\"torn");
  std::filesystem::rename(copy, file);
  const auto b = log.append(levelEvent(ReasoningLevel::low), std::nullopt).id;
  EXPECT_EQ(segmentLines(log, 0).size(), 3U) << "header, a and b";
  EXPECT_EQ(idsOf(log.loadLatestDurables(b, 10)), (std::vector<AgentEventID>{a, b}));

  std::filesystem::remove(file);
  EXPECT_THROW((void)log.append(levelEvent(), std::nullopt), std::filesystem::filesystem_error);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a missing segment is never made again";
}

TEST(JSONLAgentEventLog, AppendThatFailsOnTheManifestHasNotLanded) {
  // The append that opens a segment writes the manifest before its line: the footer of the
  // full segment and the new segment's header fit, the rewritten manifest does not. The
  // caller is told the append failed and makes it again, which must not store the event
  // twice.
  const ScratchDirectory scratch;
  std::vector<AgentEventID> returned;
  {
    JSONLAgentEventLog log(scratch.path(), eventLogSession(), 2);
    for (int index = 0; index < 12; ++index) {
      returned.push_back(log.append(levelEvent(), std::nullopt).id);
    }
    log.setCurrentLeaf(returned.back());
    const auto segment = segmentFile(log, 5);
    const auto segmentBefore = readBytes(segment);
    const auto manifestBefore = readBytes(log.manifestPath());
    ASSERT_LT(segmentBefore.size() + 400, manifestBefore.size());
    {
      const FileSizeLimit full(static_cast<rlim_t>(manifestBefore.size() - 1));
      EXPECT_THROW((void)log.append(levelEvent(ReasoningLevel::low), std::nullopt),
                   std::filesystem::filesystem_error);
    }
    EXPECT_EQ(readBytes(segment), segmentBefore);
    EXPECT_EQ(readBytes(log.manifestPath()), manifestBefore);
    EXPECT_EQ(log.loadManifest().segments.size(), 6U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()),
                            std::filesystem::directory_iterator()),
              7)
        << "no file of the segment that did not open is left";
    EXPECT_EQ(log.currentLeaf(), returned.back());
    EXPECT_EQ(idsOf(log.loadLatestDurables(returned.back(), 100)), returned);
  }
  {
    JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
    EXPECT_EQ(reopened.currentLeaf(), returned.back());
    EXPECT_EQ(idsOf(reopened.loadLatestDurables(returned.back(), 100)), returned);
    // The retry.
    returned.push_back(reopened.append(levelEvent(ReasoningLevel::low), std::nullopt).id);
  }
  JSONLAgentEventLog reopened(scratch.path(), eventLogSession(), 2);
  EXPECT_EQ(idsOf(reopened.loadLatestDurables(returned.back(), 100)), returned);
  int64_t stored = 0;
  for (const auto& segment : reopened.loadManifest().segments) stored += segment.entryCount;
  EXPECT_EQ(stored, static_cast<int64_t>(returned.size()));
}

TEST(JSONLAgentEventLog, CredentialHeadersNeverReachTheDisk) {
  const ScratchDirectory scratch;
  JSONLAgentEventLog log(scratch.path(), eventLogSession());
  Model model;
  model.id = "custom";
  model.headers = std::map<std::string, std::string>{{"Authorization", "Bearer sk-live-secret"},
                                                     {"X-Route", "blue"}};
  (void)log.append(AgentEvent::modelChanged(ModelChanged{std::nullopt, model}), std::nullopt);
  const auto bytes = readBytes(segmentFile(log, 0));
  EXPECT_EQ(bytes.find("sk-live-secret"), std::string::npos);
  EXPECT_NE(bytes.find("blue"), std::string::npos);
}

}  // namespace
}  // namespace brivel::agent
