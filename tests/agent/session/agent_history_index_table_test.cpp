#include "agent/session/agent_history_index_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brivel::agent {
namespace {

AgentHistoryIndexRecord recordOf(const std::string& id, std::optional<std::string> parentId,
                                 int64_t sequence, uint64_t byteOffset) {
  const AgentHistorySegmentID segmentId{"segment-" + std::to_string(sequence)};
  return AgentHistoryIndexRecord{
      .id = id,
      .parentId = std::move(parentId),
      .segmentId = segmentId,
      .segmentPath = "00000" + std::to_string(sequence) + "-" + segmentId.rawValue + ".jsonl",
      .byteOffset = byteOffset,
      .byteLength = 10,
      .kind = byteOffset % 3 == 0 ? "message" : "label",
      .timestamp = static_cast<int64_t>(byteOffset) * 7,
      .sequence = sequence,
  };
}

void expectHolds(const AgentHistoryIndexTable& table,
                 const std::map<std::string, AgentHistoryIndexRecord>& expected) {
  ASSERT_EQ(table.size(), expected.size());
  for (const auto& [id, record] : expected) {
    const auto* row = table.find(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(table.record(*row), record);
  }
  std::vector<std::string> inIdOrder;
  for (const auto* row : table.rowsInIdOrder()) inIdOrder.emplace_back(table.idOf(*row));
  std::vector<std::string> keys;
  for (const auto& [id, record] : expected) keys.push_back(id);
  EXPECT_EQ(inIdOrder, keys);
  const auto stored = table.rowsInStoredOrder();
  for (std::size_t place = 1; place < stored.size(); ++place) {
    const auto placeOf = [&table](const AgentHistoryIndexTable::Row* row) {
      return std::pair(table.segmentOf(*row).sequence, row->byteOffset);
    };
    EXPECT_LT(placeOf(stored[place - 1]), placeOf(stored[place]));
  }
}

// Adds, replacements (with a new parent or none) and removals in a seeded random mix, held
// beside a map: removals shift rows of one probe run and move the last row into the gap, which
// a wrong step would show as a record lost, found under another id, or found after removal.
TEST(AgentHistoryIndexTable, HoldsWhatAMapHoldsThroughAddsReplacementsAndRemovals) {
  std::mt19937 random(52);
  AgentHistoryIndexTable table;
  std::map<std::string, AgentHistoryIndexRecord> expected;
  uint64_t nextOffset = 0;
  for (int step = 0; step < 6000; ++step) {
    // Few ids, so that replacements and removals of held ones are common.
    const auto id = "entry-" + std::to_string(random() % 700);
    const auto action = random() % 10;
    if (action < 3) {
      EXPECT_EQ(table.erase(id), expected.erase(id) == 1) << id;
      EXPECT_EQ(table.find(id), nullptr);
      continue;
    }
    std::optional<std::string> parent;
    if (action < 8) parent = "entry-" + std::to_string(random() % 700);
    if (action == 8) parent = "";
    const auto record = recordOf(id, parent, static_cast<int64_t>(nextOffset / 4000), nextOffset);
    nextOffset += 10;
    const auto& row = table.insertOrAssign(record);
    EXPECT_EQ(table.idOf(row), id);
    expected.insert_or_assign(id, record);
    if (step % 500 == 0) expectHolds(table, expected);
  }
  expectHolds(table, expected);
  for (const auto& [id, record] : std::map(expected)) {
    EXPECT_TRUE(table.erase(id));
    expected.erase(id);
  }
  expectHolds(table, expected);
  EXPECT_FALSE(table.erase("entry-1"));
}

TEST(AgentHistoryIndexTable, EmptyTableFindsNothingAndFillsAfterClear) {
  AgentHistoryIndexTable table;
  EXPECT_EQ(table.find("a"), nullptr);
  EXPECT_FALSE(table.erase("a"));
  (void)table.insertOrAssign(recordOf("a", std::nullopt, 0, 0));
  table.clear();
  EXPECT_EQ(table.find("a"), nullptr);
  (void)table.insertOrAssign(recordOf("b", "a", 0, 10));
  ASSERT_NE(table.find("b"), nullptr);
  EXPECT_EQ(table.parentOf(*table.find("b")), std::optional<std::string_view>("a"));
}

}  // namespace
}  // namespace brivel::agent
