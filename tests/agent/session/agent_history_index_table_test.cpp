#include "agent/session/agent_history_index_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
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

// The stored order as a plain sort of every row gives it: by sequence, offset, then length.
std::vector<std::string> idsInStoredOrder(const AgentHistoryIndexTable& table) {
  std::vector<const AgentHistoryIndexTable::Row*> rows;
  for (const auto& row : table.rows()) rows.push_back(&row);
  const auto keyOf = [&table](const AgentHistoryIndexTable::Row* row) {
    return std::tuple(table.segmentOf(*row).sequence, row->byteOffset, row->byteLength,
                      table.idOf(*row));
  };
  std::sort(rows.begin(), rows.end(),
            [&keyOf](const auto* left, const auto* right) { return keyOf(left) < keyOf(right); });
  std::vector<std::string> ids;
  for (const auto* row : rows) ids.emplace_back(table.idOf(*row));
  return ids;
}

// Rows at one place (only a damaged index has them) may come in either order; the test's
// records differ in place unless a case makes them agree.
std::vector<std::string> idsOf(AgentHistoryIndexTable& table) {
  std::vector<std::string> ids;
  for (const auto* row : table.rowsInStoredOrder()) ids.emplace_back(table.idOf(*row));
  return ids;
}

void expectHolds(AgentHistoryIndexTable& table,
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
  EXPECT_EQ(idsOf(table), idsInStoredOrder(table));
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
    // The stored order is kept through appends and made again after other changes.
    if (step % 50 == 0) {
      EXPECT_EQ(idsOf(table), idsInStoredOrder(table)) << step;
    }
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

// Tables filled apart join into one: new ids are added, held ones replaced (their parent
// changed or dropped), each segment and kind is filed once, and a segment given two file names
// in either table is noted in the joined one.
TEST(AgentHistoryIndexTable, JoinsATableFilledApartAsIfItsRecordsCameOneByOne) {
  AgentHistoryIndexTable table;
  AgentHistoryIndexTable other;
  std::map<std::string, AgentHistoryIndexRecord> expected;
  for (int number = 0; number < 300; ++number) {
    const auto id = "entry-" + std::to_string(number);
    std::optional<std::string> parent;
    if (number > 0) parent = "entry-" + std::to_string(number - 1);
    const auto record =
        recordOf(id, parent, number / 40, static_cast<uint64_t>(number * 10 + number % 7));
    // Ids 100 to 199 are in both; the other table's records win.
    if (number < 200) (void)table.insertOrAssign(record);
    if (number >= 100) {
      auto replacing = record;
      if (number % 3 == 0) replacing.parentId.reset();
      if (number % 5 == 0) replacing.kind = "compaction";
      (void)other.insertOrAssign(replacing);
      expected.insert_or_assign(id, replacing);
    } else {
      expected.insert_or_assign(id, record);
    }
  }
  EXPECT_EQ(idsOf(table).size(), 200U);
  table.insertOrAssignAll(other);
  expectHolds(table, expected);
  EXPECT_FALSE(table.hasConflictingSegments());
  EXPECT_EQ(table.segments().size(), 8U);

  AgentHistoryIndexTable conflicting;
  auto renamed = recordOf("entry-900", std::nullopt, 0, 9000);
  renamed.segmentPath = "elsewhere.jsonl";
  (void)conflicting.insertOrAssign(renamed);
  table.insertOrAssignAll(conflicting);
  EXPECT_TRUE(table.hasConflictingSegments());
  ASSERT_NE(table.find("entry-900"), nullptr);
}

// The stored order once made is kept through later changes: appends after the last row, appends
// before it, replacements that move a row, and removals, in segments that share a sequence (a
// damaged index) and at offsets held twice with different lengths.
TEST(AgentHistoryIndexTable, StoredOrderFollowsEveryChange) {
  const auto at = [](const std::string& id, int64_t sequence, uint64_t offset, uint64_t length,
                     const std::string& segment = "") {
    auto record = recordOf(id, std::nullopt, sequence, offset);
    record.byteLength = length;
    if (!segment.empty()) {
      record.segmentId.rawValue = segment;
      record.segmentPath = segment + ".jsonl";
    }
    return record;
  };
  AgentHistoryIndexTable table;
  for (const auto& record : {at("c", 1, 20, 10), at("a", 0, 0, 10), at("b", 1, 0, 10),
                             at("d", 1, 10, 10, "twin"), at("e", 1, 20, 4, "twin")}) {
    (void)table.insertOrAssign(record);
  }
  const std::vector<std::string> first = {"a", "b", "d", "e", "c"};
  EXPECT_EQ(idsOf(table), first);
  struct Change {
    const char* what;
    std::function<void(AgentHistoryIndexTable&)> apply;
    std::vector<std::string> expected;
  };
  const std::vector<Change> changes = {
      {"an append after the last row",
       [&at](auto& t) { (void)t.insertOrAssign(at("f", 2, 0, 10)); },
       {"a", "b", "d", "e", "c", "f"}},
      {"an append before the last row",
       [&at](auto& t) { (void)t.insertOrAssign(at("g", 1, 30, 10)); },
       {"a", "b", "d", "e", "c", "g", "f"}},
      {"a replacement that moves a row",
       [&at](auto& t) { (void)t.insertOrAssign(at("a", 2, 10, 10)); },
       {"b", "d", "e", "c", "g", "f", "a"}},
      {"a removal that moves the last row into its place",
       [](auto& t) { (void)t.erase("b"); },
       {"d", "e", "c", "g", "f", "a"}},
      {"an append after a removal", [&at](auto& t) { (void)t.insertOrAssign(at("h", 3, 0, 1)); },
       {"d", "e", "c", "g", "f", "a", "h"}},
  };
  for (const auto& change : changes) {
    change.apply(table);
    EXPECT_EQ(idsOf(table), change.expected) << change.what;
    EXPECT_EQ(idsOf(table), idsInStoredOrder(table)) << change.what;
  }
}

}  // namespace
}  // namespace brivel::agent
