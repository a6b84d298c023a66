/*
 * Tests a session library that begins a full listing of the library it wraps as soon as it is
 * built, and gives that result to the first full list call. The wrapped CountingLibrary passes
 * each call to an in-memory library and counts listings, so the count tells whether a call was
 * read afresh or answered from the listing made ahead. Both tests store one session, build the
 * wrapper, then wait for the count to reach one before going on; without that wait they would race
 * the listing.
 */
#include "app/core/listed_ahead_session_library.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/session/in_memory_session_library.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::app {
namespace {

// The kept library, counting the listings it gives.
class CountingLibrary final : public agent::SessionLibrary {
 public:
  // Open to the tests so that they can store a session past both the wrapper and the counter.
  agent::InMemorySessionLibrary kept;
  // Atomic because waitForListings polls it from the test's thread while the listing ahead may be
  // running on another.
  std::atomic<int> listings = 0;

  agent::ManagedSession create(const agent::SessionCreateOptions& options) override {
    return kept.create(options);
  }
  std::shared_ptr<agent::SessionManager> open(const agent::SessionMetadata& metadata) override {
    return kept.open(metadata);
  }
  agent::SessionListResult list(const agent::SessionListOptions& options) override {
    // List first, count after: a waiter that sees the count knows the listing is complete, so a
    // session stored from then on cannot slip into it.
    auto result = kept.list(options);
    ++listings;
    return result;
  }
  void updateMetadata(const agent::SessionMetadata& metadata) override {
    kept.updateMetadata(metadata);
  }
  void deleteSession(const agent::SessionMetadata& metadata, bool hard) override {
    kept.deleteSession(metadata, hard);
  }
  agent::ManagedSession fork(const agent::SessionMetadata& source,
                             const std::optional<std::string>& entryId,
                             const agent::SessionForkOptions& options) override {
    return kept.fork(source, entryId, options);
  }
  agent::ManagedSession importFile(const std::filesystem::path& file) override {
    return kept.importFile(file);
  }

  // Until the listing begun ahead has ended.
  void waitForListings(int count) const {
    while (listings < count) std::this_thread::yield();
  }
};

std::vector<std::string> idsOf(const agent::SessionListResult& result) {
  std::vector<std::string> ids;
  for (const auto& session : result.sessions) ids.push_back(session.id);
  return ids;
}

agent::SessionCreateOptions inWorkspace(const std::string& cwd) { return {cwd, {}, {}, {}}; }

TEST(ListedAheadSessionLibrary, TheFirstFullListingIsTheOneReadAheadAndLaterOnesReadAfresh) {
  const auto kept = std::make_shared<CountingLibrary>();
  // Stored before the wrapper exists, so the listing ahead is sure to hold it.
  const auto stored = kept->kept.create(inWorkspace("/w")).metadata;
  ListedAheadSessionLibrary library(kept);
  kept->waitForListings(1);

  // A workspace's listing is no full one: it is read now, and the one read ahead stays.
  EXPECT_EQ(idsOf(library.list({.cwd = "/w"})), std::vector<std::string>{stored.id});
  // One listing made ahead and one for the workspace.
  EXPECT_EQ(kept->listings, 2);
  // Stored behind this library's back after the listing ahead: the first full listing is
  // that one, and the next is read again.
  const auto later = kept->kept.create(inWorkspace("/w")).metadata;
  EXPECT_EQ(idsOf(library.list({})), std::vector<std::string>{stored.id});
  // Still two: the full listing was answered without asking the kept library.
  EXPECT_EQ(kept->listings, 2);
  EXPECT_EQ(library.list({}).sessions.size(), 2U);
  EXPECT_EQ(kept->listings, 3);
}

// A change made through this library after the listing ahead has ended is in the first full
// listing all the same.
TEST(ListedAheadSessionLibrary, AChangeBeforeTheFirstListingSetsTheListingAheadAside) {
  // The change goes through the wrapper, and the check gets the first full listing made after it.
  struct Case {
    const char* name;
    std::function<void(agent::SessionLibrary&, const agent::SessionMetadata&)> change;
    std::function<void(const agent::SessionListResult&, const agent::SessionMetadata&)> check;
  };
  const std::vector<Case> cases = {
      {"create", [](auto& library, const auto&) { library.create(inWorkspace("/w")); },
       [](const auto& result, const auto&) { EXPECT_EQ(result.sessions.size(), 2U); }},
      {"fork",
       [](auto& library, const auto& stored) {
         library.fork(stored, std::nullopt, agent::SessionForkOptions{"/w", false});
       },
       [](const auto& result, const auto&) { EXPECT_EQ(result.sessions.size(), 2U); }},
      {"update",
       [](auto& library, const auto& stored) {
         auto named = stored;
         named.name = "Renamed";
         library.updateMetadata(named);
       },
       [](const auto& result, const auto&) {
         ASSERT_EQ(result.sessions.size(), 1U);
         EXPECT_EQ(result.sessions[0].name, "Renamed");
       }},
      {"delete", [](auto& library, const auto& stored) { library.deleteSession(stored, true); },
       [](const auto& result, const auto&) { EXPECT_TRUE(result.sessions.empty()); }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto kept = std::make_shared<CountingLibrary>();
    // Each case has its own store with one session, so 2 sessions after create or fork, and none
    // after delete, can only come from the change itself.
    const auto stored = kept->kept.create(inWorkspace("/w")).metadata;
    ListedAheadSessionLibrary library(kept);
    // If the change came before the listing ahead had read the store, that listing would already
    // show it, and the case would pass even with a stale listing kept.
    kept->waitForListings(1);
    testCase.change(library, stored);
    testCase.check(library.list({}), stored);
  }
}

}  // namespace
}  // namespace brivel::app
