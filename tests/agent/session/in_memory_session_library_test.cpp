/*
 * Exercises a session library that keeps its records and histories in memory, checking where it
 * agrees with the file-backed library and where it differs. Each test creates sessions through the
 * library, then looks at them again by the metadata that create returned: list shows the records,
 * history and open reach the entries under a file path, and a manager appends to them. Records and
 * histories are separate state, so several tests change or remove one and check what the other
 * still answers. The last test runs creates, appends and listings from several threads on one
 * library.
 */
#include "agent/session/in_memory_session_library.hpp"

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/session/file_session_library.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {
namespace {

using testing::expectLibraryError;
using testing::idsOf;
using testing::inWorkspace;
using LibraryKind = SessionLibraryError::Kind;

// GoogleTest builds a new fixture for every test, so the listing counts below start from an empty
// library.
class InMemorySessionLibraryTest : public ::testing::Test {
 protected:
  InMemorySessionLibrary library_;
};

TEST_F(InMemorySessionLibraryTest, SessionPathIsTheEncodedCwdAndTheRootName) {
  // A slash becomes "__", an underscore "_u" and a colon "_c", so "/a_/b:c" gives "__a_u__b_cc".
  // An empty cwd becomes "_e", which keeps the part before the slash from being empty.
  const struct {
    std::string cwd;
    std::string workspace;
  } cases[] = {
      {"/Users/user/proj", "__Users__user__proj"},
      {"", "_e"},
      {"/a_/b:c", "__a_u__b_cc"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.cwd);
    const auto created = library_.create(inWorkspace(testCase.cwd));
    const auto& metadata = created.metadata;
    const auto expected = testCase.workspace + "/" +
                          FileSessionLibrary::sessionRootName(metadata.createdAt, metadata.id);
    EXPECT_EQ(metadata.filePath, expected);
    // The joining slash must be the only one: a slash left unencoded in the cwd would add a level
    // to the path.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '/'), 1);

    const auto history = library_.history(expected);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->root().string(), "memory://" + expected + "/agent-history");
    EXPECT_TRUE(history->loadEntries().empty());
    EXPECT_EQ(history->currentLeaf(), std::nullopt);
  }
}

TEST_F(InMemorySessionLibraryTest, NothingIsNested) {
  const auto parent = library_.create(inWorkspace("/w"));
  // The child names its parent by path, yet it is placed straight under its workspace and gets no
  // parent id.
  SessionCreateOptions childOptions = inWorkspace("/w");
  childOptions.parentSessionPath = parent.metadata.filePath;
  const auto child = library_.create(childOptions);
  EXPECT_TRUE(child.metadata.filePath->starts_with("__w/"));
  EXPECT_FALSE(child.metadata.parentSessionId);

  const auto fork = library_.fork(parent.metadata, std::nullopt, {"/other", false});
  EXPECT_TRUE(fork.metadata.filePath->starts_with("__other/"));
  // A file library keeps both among their parents' children, out of listings; here all list.
  EXPECT_EQ(library_.list({}).sessions.size(), 3U);
}

TEST_F(InMemorySessionLibraryTest, UnknownSessionsAreEmptySources) {
  SessionMetadata unknown;
  unknown.id = "x";
  // The path has the usual form, but no session was created under it, so the failure comes from
  // the lookup.
  unknown.filePath = "__w/20250101_000000_x";
  expectLibraryError([&] { (void)library_.open(unknown); }, LibraryKind::emptySource);
  expectLibraryError([&] { library_.updateMetadata(unknown); }, LibraryKind::emptySource);
  expectLibraryError([&] { (void)library_.fork(unknown, std::nullopt, {"/w", false}); },
                     LibraryKind::emptySource);
  unknown.filePath.reset();
  expectLibraryError([&] { (void)library_.fork(unknown, std::nullopt, {"/w", false}); },
                     LibraryKind::emptySource);
}

TEST_F(InMemorySessionLibraryTest, DeleteForgetsWhatItIsGiven) {
  const auto kept = library_.create(inWorkspace("/w")).metadata;
  auto withoutPath = kept;
  withoutPath.filePath.reset();
  // The id still matches a stored session, but without a path the delete removes nothing, even
  // when it is a hard one.
  library_.deleteSession(withoutPath, true);
  EXPECT_EQ(library_.list({}).sessions.size(), 1U);
  EXPECT_NE(library_.open(kept), nullptr);

  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard);
    const auto session = library_.create(inWorkspace("/w")).metadata;
    library_.deleteSession(session, hard);
    expectLibraryError([&] { (void)library_.open(session); }, LibraryKind::emptySource);
    expectLibraryError([&] { library_.updateMetadata(session); }, LibraryKind::emptySource);
    // Deleting a session that is already gone must not throw, whichever kind of delete came first.
    library_.deleteSession(session, hard);
  }
  EXPECT_EQ(library_.list({}).sessions.size(), 1U);
}

TEST_F(InMemorySessionLibraryTest, UpdateReplacesTheWholeRecord) {
  const auto created = library_.create(inWorkspace("/w"));
  auto metadata = created.metadata;
  metadata.cwd = "/moved";
  metadata.deleted = true;
  // Only the id still ties this metadata to the stored record, since both the cwd and the path
  // change.
  metadata.filePath = "__w/elsewhere";
  library_.updateMetadata(metadata);
  // An empty listing for the old cwd shows that the record was replaced, not added a second time.
  // The new one is listed although it is marked deleted.
  EXPECT_TRUE(library_.list({.cwd = "/w"}).sessions.empty());
  const auto listed = library_.list({.cwd = "/moved"}).sessions;
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0], metadata);
  // The history stays under the old path, so the record now names none.
  expectLibraryError([&] { (void)library_.open(metadata); }, LibraryKind::emptySource);
  EXPECT_NE(library_.open(created.metadata), nullptr);
}

TEST_F(InMemorySessionLibraryTest, ManagersShareOneHistory) {
  const auto created = library_.create(inWorkspace("/w"));
  // Opened before the append, so that it loads an empty history.
  const auto other = library_.open(created.metadata);
  const auto id = created.manager->appendCustomEntry("note", std::nullopt);
  EXPECT_EQ(idsOf(library_.history(*created.metadata.filePath)->loadEntries()),
            std::vector<std::string>{id});
  EXPECT_EQ(idsOf(library_.open(created.metadata)->getEntries()), std::vector<std::string>{id});
  // A manager loads once: one opened earlier does not see later appends of another.
  EXPECT_TRUE(other->getEntries().empty());
}

TEST(InMemorySessionLibraryThreads, ConcurrentCreatesAndListingsSeeWholeSessions) {
  InMemorySessionLibrary library;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&library, thread] {
      for (int index = 0; index < kPerThread; ++index) {
        const auto created = library.create(inWorkspace("/w" + std::to_string(thread)));
        (void)created.manager->appendCustomEntry("note", std::nullopt);
        // Sessions of the other threads turn up here too, perhaps just created, so a record must
        // not be listed before its history can be found.
        for (const auto& session : library.list({}).sessions) {
          EXPECT_NE(library.history(*session.filePath), nullptr);
        }
      }
    });
  }
  // The totals hold only once every thread has finished: 4 threads of 25 creates give 100
  // sessions, 25 of them in "/w0", which the first thread alone uses.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(library.list({}).sessions.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(library.list({.cwd = "/w0"}).sessions.size(), static_cast<std::size_t>(kPerThread));
}

}  // namespace
}  // namespace brivel::agent
