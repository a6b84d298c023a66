#include "agent/harness/event_leaf_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "agent/session/history_store_test_support.hpp"

namespace brivel::agent {
namespace {

using history_testing::FileSizeLimit;
using history_testing::ScratchDirectory;

using Mapped = std::optional<std::optional<AgentEventID>>;

// Two harnesses of one session (two windows) each keep the index file open and append to it
// in turn; a third, opened afterwards, reads every record of both, the later of two records
// of one entry winning.
TEST(EventLeafIndex, RecordsOfTwoWritersOfOneFileAreReadBackInOrder) {
  const ScratchDirectory scratch;
  const auto file = scratch.path() / "event-leaves.jsonl";
  EventLeafIndex first(file);
  EventLeafIndex second(file);
  first.mapEntry("e1", AgentEventID("v1"));
  second.mapEntry("e2", std::nullopt);
  first.mapTurn("t1", "e1");
  second.mapEntry("e1", AgentEventID("v3"));
  second.mapTurn("t1", "e2");
  first.mapEntry("e4", AgentEventID("v4"));

  const EventLeafIndex reopened(file);
  const struct {
    const char* entry;
    Mapped expected;
  } cases[] = {
      {"e1", Mapped(AgentEventID("v3"))},
      {"e2", Mapped(std::optional<AgentEventID>())},
      {"e4", Mapped(AgentEventID("v4"))},
      {"e5", Mapped()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(reopened.eventFor(c.entry), c.expected);
  }
  // The first record of a turn stays, whichever writer made it.
  EXPECT_EQ(reopened.entryForTurn("t1"), std::optional<std::string>("e1"));
  EXPECT_EQ(first.eventFor("e1"), Mapped(AgentEventID("v1")));
}

// The file's lines are the records' compact JSON, written straight from the ids: a "/" stays
// as it is and a quotation mark or backslash is escaped, as the JSON library dumps them; an id
// of any text reads back as written.
TEST(EventLeafIndex, RecordsAreStoredAsCompactJsonLines) {
  const ScratchDirectory scratch;
  const auto file = scratch.path() / "event-leaves.jsonl";
  const std::string tricky = "a/b \"q\" \\ \t \xc3\xa9";
  {
    EventLeafIndex index(file);
    index.mapEntry("e1", AgentEventID("v1"));
    index.mapEntry("e2", std::nullopt);
    index.mapEntry(tricky, AgentEventID("v/3"));
    index.mapTurn("t1", "e1");
  }
  std::ifstream stored(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(stored)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "{\"entry\":\"e1\",\"event\":\"v1\"}\n"
            "{\"entry\":\"e2\"}\n"
            "{\"entry\":\"a/b \\\"q\\\" \\\\ \\t \xc3\xa9\",\"event\":\"v/3\"}\n"
            "{\"turn\":\"t1\",\"entry\":\"e1\"}\n");
  const EventLeafIndex reopened(file);
  EXPECT_EQ(reopened.eventFor(tricky), Mapped(AgentEventID("v/3")));
  EXPECT_EQ(reopened.eventFor("e2"), Mapped(std::optional<AgentEventID>()));
}

// A refused write loses only its own record, which the mapping still holds in memory; the
// next record opens the file afresh and is kept, also after a full disk stopped the refused
// one part-way through its line.
TEST(EventLeafIndex, ARefusedWriteLosesOnlyItsRecord) {
  const struct {
    const char* name;
    std::uintmax_t bytesThatFit;
  } cases[] = {{"refused whole", 0}, {"stopped part-way", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory scratch;
    const auto file = scratch.path() / "event-leaves.jsonl";
    EventLeafIndex index(file);
    index.mapEntry("e1", AgentEventID("v1"));
    {
      const FileSizeLimit full(
          static_cast<rlim_t>(std::filesystem::file_size(file) + c.bytesThatFit));
      index.mapEntry("e2", AgentEventID("v2"));
    }
    index.mapEntry("e3", AgentEventID("v3"));
    EXPECT_EQ(index.eventFor("e2"), Mapped(AgentEventID("v2")));

    const EventLeafIndex reopened(file);
    EXPECT_EQ(reopened.eventFor("e1"), Mapped(AgentEventID("v1")));
    EXPECT_EQ(reopened.eventFor("e2"), Mapped());
    EXPECT_EQ(reopened.eventFor("e3"), Mapped(AgentEventID("v3")));
  }
}

}  // namespace
}  // namespace brivel::agent
