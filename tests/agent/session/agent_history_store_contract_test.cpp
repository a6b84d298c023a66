/*
 * Runs one set of expectations against two implementations of the history store, then checks how
 * the in-memory one treats initial entries that append would refuse. A parameterised test gets its
 * store from the fixture, appends entries whose parent ids form a tree, and compares ids, the
 * current leaf and the manifest. Refused calls go through a helper that checks the error's kind
 * and payload, and a manifest taken beforehand shows that they changed nothing. Times are in
 * milliseconds and come from the entries on append, but from the clock when the leaf is moved.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/session/agent_history_store.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "platform/clock.hpp"

namespace brivel::agent {
namespace {

using history_testing::historyMetadata;
using history_testing::labelEntry;
using StoreErrorKind = AgentHistoryStoreError::Kind;

std::vector<std::string> contractIds(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id());
  return ids;
}

// ADD_FAILURE records a failure without throwing, so the handler below does not swallow it, and an
// exception of another type passes through and fails the test. The payload is the id the error is
// about: for a missing parent, the parent's id.
template <class Operation>
void expectStoreError(Operation operation, StoreErrorKind kind, const std::string& payload) {
  try {
    operation();
    ADD_FAILURE() << "no error";
  } catch (const AgentHistoryStoreError& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.payload(), payload);
    EXPECT_FALSE(std::string(error.what()).empty());
  }
}

/// The behaviour both stores promise, run against each of them.
class AgentHistoryStoreContract : public ::testing::TestWithParam<std::string> {
 protected:
  // A parameter other than "memory" gives the segmented store, so a further name in the
  // instantiation needs its own branch here.
  std::unique_ptr<AgentHistoryStore> makeStore() {
    if (GetParam() == "memory") {
      return std::make_unique<InMemoryAgentHistoryStore>(directory_.path(), historyMetadata());
    }
    return std::make_unique<SegmentedAgentHistoryStore>(directory_.path() / "h",
                                                        historyMetadata());
  }

  history_testing::ScratchDirectory directory_;
};

TEST_P(AgentHistoryStoreContract, NewStoreIsEmpty) {
  const auto store = makeStore();
  EXPECT_TRUE(store->loadEntries().empty());
  EXPECT_TRUE(store->loadCurrentBranch().empty());
  EXPECT_EQ(store->currentLeaf(), std::nullopt);
  const auto manifest = store->loadManifest();
  EXPECT_EQ(manifest.updatedAt, manifest.createdAt);
  EXPECT_EQ(manifest.historyId, historyMetadata().id);
  EXPECT_EQ(manifest.sessionId, historyMetadata().id);
  EXPECT_TRUE(manifest.segments.empty());
  EXPECT_EQ(store->loadEntry("zz"), std::nullopt);
}

TEST_P(AgentHistoryStoreContract, BranchesFollowParents) {
  const auto store = makeStore();
  store->append(labelEntry("A", std::nullopt, 1'000'000));
  store->append(labelEntry("B", "A", 2'000'000));
  store->append(labelEntry("C", "A", 3'000'000));
  EXPECT_EQ(contractIds(store->loadBranch("C")), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(contractIds(store->loadBranch("A")), (std::vector<std::string>{"A"}));
  // Append moves the leaf to the new entry, so the current branch ends at C without a call to
  // setCurrentLeaf; sibling B is left out because the walk follows parents.
  EXPECT_EQ(contractIds(store->loadCurrentBranch()), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(contractIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(store->currentLeaf(), "C");
  EXPECT_EQ(store->loadEntry("B"), labelEntry("B", "A", 2'000'000));
  EXPECT_EQ(store->loadManifest().updatedAt, 3'000'000);

  // An older entry moves updatedAt back; a second root is accepted at any time.
  store->append(labelEntry("R", std::nullopt, 500'000));
  EXPECT_EQ(store->loadManifest().updatedAt, 500'000);
  EXPECT_EQ(contractIds(store->loadCurrentBranch()), (std::vector<std::string>{"R"}));
}

TEST_P(AgentHistoryStoreContract, FailedChecksChangeNothing) {
  const auto store = makeStore();
  expectStoreError([&] { store->append(labelEntry("A", "A")); }, StoreErrorKind::missingEntry, "A");
  // An empty parent id names no entry either, before anything was appended.
  expectStoreError([&] { store->append(labelEntry("A", "")); }, StoreErrorKind::missingEntry, "");
  store->append(labelEntry("A", std::nullopt, 1'000'000));
  // Taken after the one append that succeeds. The refused duplicate carries 9'000'000, so a store
  // that stamped the manifest before checking would differ from this copy.
  const auto before = store->loadManifest();
  expectStoreError([&] { store->append(labelEntry("A", std::nullopt, 9'000'000, "other")); },
                   StoreErrorKind::duplicateEntry, "A");
  // The duplicate test comes before the parent test.
  expectStoreError([&] { store->append(labelEntry("A", "nope")); }, StoreErrorKind::duplicateEntry,
                   "A");
  expectStoreError([&] { store->append(labelEntry("B", "nope")); }, StoreErrorKind::missingEntry,
                   "nope");
  expectStoreError([&] { store->setCurrentLeaf("zz"); }, StoreErrorKind::missingEntry, "zz");
  expectStoreError([&] { (void)store->loadBranch("zz"); }, StoreErrorKind::missingEntry, "zz");
  EXPECT_EQ(store->loadManifest(), before);
  EXPECT_EQ(contractIds(store->loadEntries()), (std::vector<std::string>{"A"}));
}

TEST_P(AgentHistoryStoreContract, MovingTheTip) {
  const auto store = makeStore();
  store->append(labelEntry("A", std::nullopt, 1'000'000));
  store->append(labelEntry("B", "A", 2'000'000));
  // Read before the move, because setCurrentLeaf stamps updatedAt from the clock, where append
  // would have left B's 2'000'000.
  const auto before = platform::currentTimeMs();
  store->setCurrentLeaf(std::nullopt);
  EXPECT_EQ(store->currentLeaf(), std::nullopt);
  EXPECT_TRUE(store->loadCurrentBranch().empty());
  EXPECT_EQ(store->loadEntries().size(), 2U);
  EXPECT_GE(store->loadManifest().updatedAt, before);

  store->setCurrentLeaf("A");
  EXPECT_EQ(contractIds(store->loadCurrentBranch()), (std::vector<std::string>{"A"}));
  EXPECT_EQ(store->loadManifest().currentLeaf, "A");
}

INSTANTIATE_TEST_SUITE_P(Stores, AgentHistoryStoreContract,
                         ::testing::Values(std::string("memory"), std::string("segmented")),
                         [](const auto& testInfo) { return testInfo.param; });

TEST(InMemoryAgentHistoryStore, TakesInitialEntriesUnchecked) {
  InMemoryAgentHistoryStore store(
      "/nowhere", historyMetadata(),
      {labelEntry("A", std::nullopt, 1'000'000), labelEntry("X", "lost", 2'000'000),
       labelEntry("A", std::nullopt, 3'000'000, "later")});
  auto& mutableStore = store;
  const auto entries = mutableStore.loadEntries();
  ASSERT_EQ(entries.size(), 3U);
  // The id A resolves to the last entry given under it, while the order still has three places, so
  // places 0 and 2 both yield the later A.
  EXPECT_EQ(entries[0], labelEntry("A", std::nullopt, 3'000'000, "later"));
  EXPECT_EQ(entries[2], entries[0]);
  EXPECT_EQ(mutableStore.currentLeaf(), "A");
  EXPECT_EQ(mutableStore.loadManifest().updatedAt, 3'000'000);
  // The payload names the parent that was not found, not X, where the walk began.
  expectStoreError([&] { (void)mutableStore.loadBranch("X"); }, StoreErrorKind::missingEntry,
                   "lost");
  EXPECT_EQ(store.root(), std::filesystem::path("/nowhere"));
}

TEST(InMemoryAgentHistoryStore, WalkReportsCycles) {
  InMemoryAgentHistoryStore store("/nowhere", historyMetadata(),
                                  {labelEntry("A", "B"), labelEntry("B", "A")});
  // The walk goes A, B and back to A, and names the id met twice. The current branch starts at B,
  // the last initial entry, so there the same loop is reported as B.
  expectStoreError([&] { (void)store.loadBranch("A"); }, StoreErrorKind::cycle, "A");
  expectStoreError([&] { (void)store.loadCurrentBranch(); }, StoreErrorKind::cycle, "B");
}

}  // namespace
}  // namespace brivel::agent
